using System.Collections.ObjectModel;

namespace Quarn
{
    /// <summary>
    /// A picture compared with the benchmark's correct picture, which the library knows by the
    /// checksums of its rows. A picture with wrong rows means the machine computed wrongly; one
    /// with rows the last run did not render (it was stopped) is not verified either, and those
    /// rows are listed apart, since what they hold is not that run's work.
    /// </summary>
    public sealed class PictureVerdict
    {
        internal PictureVerdict(bool verified, bool sizeMatches, long width, long height,
                                long firstWrongRow, string sha256, ReadOnlyCollection<long> wrongRows,
                                ReadOnlyCollection<long> notRenderedRows)
        {
            NotRenderedRows = notRenderedRows;
            Verified = verified;
            SizeMatches = sizeMatches;
            Width = width;
            Height = height;
            FirstWrongRow = firstWrongRow;
            Sha256 = sha256;
            WrongRows = wrongRows;
        }

        /// <summary>True when the last run rendered every row and the picture is the correct
        /// one, bit for bit.</summary>
        public bool Verified { get; private set; }

        /// <summary>True when the picture has the correct picture's width and height.</summary>
        public bool SizeMatches { get; private set; }

        /// <summary>Width of the picture compared, in pixels.</summary>
        public long Width { get; private set; }

        /// <summary>Height of the picture compared, in pixels.</summary>
        public long Height { get; private set; }

        /// <summary>The rows the last run rendered that differ from the correct picture, top row
        /// 0 first; every row when the size differs.</summary>
        public ReadOnlyCollection<long> WrongRows { get; private set; }

        /// <summary>The rows of the picture the last run did not render (it was stopped first),
        /// top row 0 first; they are not verified and not among WrongRows.</summary>
        public ReadOnlyCollection<long> NotRenderedRows { get; private set; }

        /// <summary>The top wrong row, or -1 when there is none.</summary>
        public long FirstWrongRow { get; private set; }

        /// <summary>The SHA-256 of the picture compared, lower-case hex.</summary>
        public string Sha256 { get; private set; }
    }
}
