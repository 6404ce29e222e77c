using System;

namespace Quarn
{
    /// <summary>
    /// The ray-tracing benchmark. After a Launch that reached the workers the picture is
    /// Width x Height pixels at Ptr: rows top-down without gaps, 3 bytes a pixel in the order
    /// blue, green, red. Before the first run: 0, 0 and IntPtr.Zero. The address stays valid
    /// until disposal; read the picture when no run is in progress.
    /// </summary>
    public class QuarnBenchmark : ManagedBenchmark<Native.QuarnBenchmark>
    {
        private static readonly Native.QuarnBenchmark native = default(Native.QuarnBenchmark);

        /// <summary>Creates a benchmark object with no callback and an empty processor list.</summary>
        /// <exception cref="OutOfMemoryException">The library could not allocate it.</exception>
        public QuarnBenchmark()
        {
        }

        /// <summary>Width of the picture in pixels; 0 before the first run.</summary>
        public int Width()
        {
            return CallNative(target => unchecked((int)native.Width(target)));
        }

        /// <summary>Height of the picture in pixels; 0 before the first run.</summary>
        public int Height()
        {
            return CallNative(target => unchecked((int)native.Height(target)));
        }

        /// <summary>The first byte of the picture's top row; IntPtr.Zero before the first run.</summary>
        public IntPtr Ptr()
        {
            return CallNative(target => native.Ptr(target));
        }

        /// <summary>
        /// The library's verdict on the picture of the last run: verified, or which rows are
        /// wrong. Before the first run the picture is empty and not verified. Call it when no
        /// run is in progress.
        /// </summary>
        public PictureVerdict VerifyPicture()
        {
            return CallNative(target => native.VerifyPicture(target));
        }
    }
}
