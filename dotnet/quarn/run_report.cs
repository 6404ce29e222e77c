using System.Collections.ObjectModel;

namespace Quarn
{
    /// <summary>
    /// How a Launch ended. The values are those of the library's C interface, so a host may
    /// store or log them as numbers.
    /// </summary>
    public enum LaunchOutcome
    {
        /// <summary>No Launch of the object has ended yet.</summary>
        None = 0,
        /// <summary>Every row was rendered; the score counts.</summary>
        Completed = 1,
        /// <summary>The run was stopped early: by Stop, by disposal, or by the binding when the
        /// registered delegate threw.</summary>
        Stopped = 2,
        /// <summary>The library refused to run on this machine's processor vendor.</summary>
        RefusedVendor = 3,
        /// <summary>A Launch of the same object was already in progress.</summary>
        RefusedRunInProgress = 4,
        /// <summary>The library ended the run early; RunReport.Message says why (on a machine of
        /// several processor groups a processor number past the processors of them all; no
        /// memory for a worker). On a machine of one group such a number is not refused: its
        /// worker runs where the system lets it and is reported not PlacedAsAsked.</summary>
        GaveUp = 5,
        /// <summary>Launch failed; RunReport.Status and RunReport.Message say how.</summary>
        Failed = 6
    }

    /// <summary>
    /// One worker of a run: the entry of the processor list it was given, where the system
    /// placed it and what it did, in full precision.
    /// </summary>
    public sealed class WorkerReport
    {
        internal WorkerReport(ulong processor, int group, ulong indexInGroup, long busyNanoseconds,
                              long rows, bool started, bool placedAsAsked)
        {
            Processor = processor;
            Group = group;
            IndexInGroup = indexInGroup;
            BusyNanoseconds = busyNanoseconds;
            Rows = rows;
            Started = started;
            PlacedAsAsked = placedAsAsked;
        }

        /// <summary>Its entry of the processor list given to SetAffinity.</summary>
        public ulong Processor { get; private set; }

        /// <summary>The processor group the entry resolved to.</summary>
        public int Group { get; private set; }

        /// <summary>The processor number within that group the entry resolved to (the entry
        /// itself for a worker whose placement was never tried).</summary>
        public ulong IndexInGroup { get; private set; }

        /// <summary>Nanoseconds the worker spent rendering.</summary>
        public long BusyNanoseconds { get; private set; }

        /// <summary>Rows of the picture the worker rendered.</summary>
        public long Rows { get; private set; }

        /// <summary>True when the system created the worker's thread.</summary>
        public bool Started { get; private set; }

        /// <summary>True when the worker was pinned to the very processor its entry names;
        /// false when the system refused the placement (it ran unpinned) or the group kept
        /// only the entry modulo 64 (it ran on another processor).</summary>
        public bool PlacedAsAsked { get; private set; }
    }

    /// <summary>
    /// The last Launch of a benchmark object that has ended: its outcome, its score, and its
    /// workers with their totals. A Launch in progress is not reported until it ends.
    /// </summary>
    public sealed class RunReport
    {
        internal RunReport(LaunchOutcome outcome, int status, int systemError, float score,
                           string message, string instructionSet,
                           ReadOnlyCollection<WorkerReport> workers, long workersStarted,
                           long workersMisplaced, long totalBusyNanoseconds,
                           long minBusyNanoseconds, long maxBusyNanoseconds, long rows)
        {
            Outcome = outcome;
            Status = status;
            SystemError = systemError;
            Score = score;
            Message = message;
            InstructionSet = instructionSet;
            Workers = workers;
            WorkersStarted = workersStarted;
            WorkersMisplaced = workersMisplaced;
            TotalBusyNanoseconds = totalBusyNanoseconds;
            MinBusyNanoseconds = minBusyNanoseconds;
            MaxBusyNanoseconds = maxBusyNanoseconds;
            Rows = rows;
        }

        /// <summary>How the Launch ended.</summary>
        public LaunchOutcome Outcome { get; private set; }

        /// <summary>With LaunchOutcome.Failed, the status of the library's C interface the
        /// Launch failed with (2 no memory, 3 a system failure, 4 another failure); 0 for
        /// every other outcome.</summary>
        public int Status { get; private set; }

        /// <summary>With LaunchOutcome.Failed and status 3, the system's error code; else 0.</summary>
        public int SystemError { get; private set; }

        /// <summary>The score of a completed run; -1.0 for every other outcome.</summary>
        public float Score { get; private set; }

        /// <summary>Why the library gave up or failed, in its own words; "" otherwise.</summary>
        public string Message { get; private set; }

        /// <summary>The instruction-set form the tracer rendered with (as
        /// Native.QuarnBenchmark.InstructionSet).</summary>
        public string InstructionSet { get; private set; }

        /// <summary>One report per entry of the run's processor list, in list order; empty when
        /// the Launch was refused or failed before it reached the workers.</summary>
        public ReadOnlyCollection<WorkerReport> Workers { get; private set; }

        /// <summary>Workers whose thread the system created.</summary>
        public long WorkersStarted { get; private set; }

        /// <summary>Workers that started but were not placed as asked.</summary>
        public long WorkersMisplaced { get; private set; }

        /// <summary>True unless some started worker ran elsewhere than on the processor its
        /// entry names: only then was the score measured on the processors asked for.</summary>
        public bool MeasuredOnRequestedProcessors
        {
            get { return WorkersMisplaced == 0; }
        }

        /// <summary>Nanoseconds spent rendering, summed over every worker.</summary>
        public long TotalBusyNanoseconds { get; private set; }

        /// <summary>The least busy time of a started worker (0 when none started).</summary>
        public long MinBusyNanoseconds { get; private set; }

        /// <summary>The busy time of the slowest worker, which gives the score.</summary>
        public long MaxBusyNanoseconds { get; private set; }

        /// <summary>Rows rendered by all workers together.</summary>
        public long Rows { get; private set; }
    }
}
