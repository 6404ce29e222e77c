using System.Collections.ObjectModel;

namespace Quarn
{
    /// <summary>
    /// A picture compared with the benchmark's correct picture, which the library knows by the
    /// checksums of its rows. A picture that is not verified means the machine computed wrongly
    /// (or the run was stopped before every row was rendered).
    /// </summary>
    public sealed class PictureVerdict
    {
        internal PictureVerdict(bool verified, bool sizeMatches, long width, long height,
                                long firstWrongRow, string sha256, ReadOnlyCollection<long> wrongRows)
        {
            Verified = verified;
            SizeMatches = sizeMatches;
            Width = width;
            Height = height;
            FirstWrongRow = firstWrongRow;
            Sha256 = sha256;
            WrongRows = wrongRows;
        }

        /// <summary>True when the picture is the correct one, bit for bit.</summary>
        public bool Verified { get; private set; }

        /// <summary>True when the picture has the correct picture's width and height.</summary>
        public bool SizeMatches { get; private set; }

        /// <summary>Width of the picture compared, in pixels.</summary>
        public long Width { get; private set; }

        /// <summary>Height of the picture compared, in pixels.</summary>
        public long Height { get; private set; }

        /// <summary>The rows that differ from the correct picture, top row 0 first; every row
        /// when the size differs.</summary>
        public ReadOnlyCollection<long> WrongRows { get; private set; }

        /// <summary>The top wrong row, or -1 when there is none.</summary>
        public long FirstWrongRow { get; private set; }

        /// <summary>The SHA-256 of the picture compared, lower-case hex.</summary>
        public string Sha256 { get; private set; }
    }
}
