using System.Runtime.InteropServices;

namespace Quarn
{
    /// <summary>
    /// Receives the events of a run: type PROGRESS_EVENT with the percentage of the work done
    /// in param1 and a null param2, or LOG_MESSAGE with one line of text in param2. Called on
    /// the thread that called Launch, one event at a time, in the order the run sent them
    /// (progress never goes back; when workers finish rows at the same moment one event may
    /// stand for several). No thread of the library waits for it. An
    /// exception it throws stops the run and comes out of Launch (see ManagedBenchmark.Launch).
    /// </summary>
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    public delegate void BenchmarkEventCallback(int type, int param1,
                                                [MarshalAs(UnmanagedType.LPStr)] string param2);
}
