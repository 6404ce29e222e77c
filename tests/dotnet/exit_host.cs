using System;
using System.Collections.Generic;
using Quarn;

// A host that ends its process from inside its delegate: `mono QuarnExitHost.exe KIND`, where
// KIND names the event at which it calls Environment.Exit(7): "progress" (a worker's progress),
// "log" (a line of the run report) or "final" (Launch's own final 100 %); or "main", where the
// main thread calls it during the run while the workers' delegate takes 100 ms an event.
// Exits 3 when Launch returned instead.
internal static class ExitHost
{
    private static int Main(string[] arguments)
    {
        string kind = arguments[0];
        bool reportSeen = false;
        using (var benchmark = new QuarnBenchmark())
        {
            int processors = Math.Min(4, Quarn.Native.QuarnBenchmark.ProcessorCount);
            var list = new List<ulong>();
            for (int i = 0; i < processors; ++i) list.Add((ulong)i);
            benchmark.SetAffinity(list);
            var progressSeen = new System.Threading.ManualResetEvent(false);
            benchmark.SetCallback((type, param1, param2) =>
            {
                if (kind == "main")
                {
                    progressSeen.Set();
                    if (type == QuarnBenchmark.PROGRESS_EVENT) System.Threading.Thread.Sleep(100);
                    return;
                }
                if (type == QuarnBenchmark.LOG_MESSAGE) reportSeen = true;
                bool exit = kind == "progress" ? type == QuarnBenchmark.PROGRESS_EVENT && param1 >= 1
                          : kind == "log" ? type == QuarnBenchmark.LOG_MESSAGE
                          : type == QuarnBenchmark.PROGRESS_EVENT && reportSeen;
                if (exit) Environment.Exit(7);
            });
            if (kind == "main")
            {
                var launch = new System.Threading.Thread(() => benchmark.Launch());
                launch.IsBackground = true;
                launch.Start();
                progressSeen.WaitOne();
                Environment.Exit(7);
            }
            benchmark.Launch();
        }
        return 3;
    }
}
