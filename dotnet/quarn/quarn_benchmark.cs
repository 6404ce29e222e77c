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

        /// <summary>
        /// The scene later runs render; a run in progress keeps the one it began with. 0, the
        /// variant of a new object, is the benchmark's fixed scene, whose picture VerifyPicture
        /// knows; any other number is a scene derived from it (its light sampling, the camera
        /// and the spheres moved a little), the same bits on every machine and in every
        /// instruction-set form, with about the same work. VerifyPicture does not know a
        /// variant's picture, and scores of variants are not comparable with the benchmark's.
        /// Any thread.
        /// </summary>
        public ulong SceneVariant
        {
            get { return CallNative(target => native.GetSceneVariant(target)); }
            set { CallNative(target => { native.SetSceneVariant(target, value); return true; }); }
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

        /// <summary>
        /// A Launch whose worker threads the system would not all start ends with -1.0 and this
        /// line, naming the processors of the workers that could not start; LastRunReport keeps
        /// the outcome (Failed, with the library's status and message).
        /// </summary>
        protected override string DescribeWorkersNotStarted(Exception failure)
        {
            if (!(failure is System.ComponentModel.Win32Exception)) return null;
            RunReport report;
            try
            {
                report = LastRunReport();
            }
            catch (Exception)
            {
                return null;
            }
            var missing = new System.Collections.Generic.List<string>();
            foreach (WorkerReport worker in report.Workers)
            {
                if (!worker.Started) missing.Add(worker.Processor.ToString(System.Globalization.CultureInfo.InvariantCulture));
            }
            if (report.Outcome != LaunchOutcome.Failed || missing.Count == 0) return null;
            return "Worker threads could not be started on processors " + string.Join(", ", missing) +
                   " (" + missing.Count + " of " + report.Workers.Count + "): " + report.Message;
        }

        /// <summary>
        /// The last Launch of this object that has ended: how it ended (LaunchOutcome.None before
        /// any), its score, each worker's placement, busy time and rows, and their totals. A
        /// Launch in progress is reported once it has ended; a second Launch refused during a
        /// run is the last to have ended until that run's Launch returns. A run whose delegate
        /// threw is reported as stopped with the score -1.0, as Launch ended it (it threw the
        /// exception), also when it threw at the final 100 % event of a run whose rows were all
        /// rendered: Rows says how many were.
        /// MeasuredOnRequestedProcessors is false when a worker did not run on the processor
        /// its entry names, and the score then was not measured on the processors asked for.
        /// Any thread, any time.
        /// </summary>
        public RunReport LastRunReport()
        {
            RunReport report = CallNative(target => native.LastRunReport(target));
            if (DelegateFailedInLastRun && report.Outcome == LaunchOutcome.Completed)
            {
                return new RunReport(LaunchOutcome.Stopped, 0, 0, -1.0f, "", report.InstructionSet,
                                     report.Workers, report.WorkersStarted, report.WorkersMisplaced,
                                     report.TotalBusyNanoseconds, report.MinBusyNanoseconds,
                                     report.MaxBusyNanoseconds, report.Rows);
            }
            if (!LastLaunchWasRefusedDuringARun) return report;
            // As the library reports a Launch it refuses during a run of its own.
            return new RunReport(LaunchOutcome.RefusedRunInProgress, 0, 0, -1.0f, "",
                                 Native.QuarnBenchmark.InstructionSet,
                                 Array.AsReadOnly(new WorkerReport[0]), 0, 0, 0, 0, 0, 0);
        }
    }
}
