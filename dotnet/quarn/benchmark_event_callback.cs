using System.Runtime.InteropServices;

namespace Quarn
{
    /// <summary>
    /// Receives the events of a run: type PROGRESS_EVENT with the percentage of the work done
    /// in param1 and a null param2, or LOG_MESSAGE with one line of text in param2. Progress is
    /// called on the worker thread that finished the row, one event per row and one at a time
    /// (a worker that finishes a row meanwhile waits), so its time and that wait count in the
    /// workers' busy time, which the score is computed from; percentages never go back. The
    /// run report and the final 100 % are called on the thread that called Launch. An
    /// exception it throws stops the run and comes out of Launch (see ManagedBenchmark.Launch).
    /// </summary>
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    public delegate void BenchmarkEventCallback(int type, int param1,
                                                [MarshalAs(UnmanagedType.LPStr)] string param2);
}
