using System;

namespace Quarn.Native
{
    /// <summary>
    /// The operations of a native benchmark class, each taking the native object it acts on.
    /// A type implementing it stands for one native class: ManagedBenchmark uses it as its type
    /// argument and calls it through default(T), so implementations are empty structs.
    /// Every method turns a native failure into the matching managed exception.
    /// </summary>
    public interface INativeBenchmark
    {
        /// <summary>Creates a native object; never returns IntPtr.Zero.</summary>
        IntPtr Create();
        /// <summary>Destroys a native object no call is using any more.</summary>
        void Destroy(IntPtr instance);
        /// <summary>Registers a native event handler (a quarn_event_handler; IntPtr.Zero: none)
        /// for later runs.</summary>
        void SetCallback(IntPtr instance, IntPtr callback);
        /// <summary>Copies the processor numbers for the next run, in order.</summary>
        void SetAffinity(IntPtr instance, ulong[] affinityMasks);
        /// <summary>True while the workers of a run of the native object are active.</summary>
        bool IsRunning(IntPtr instance);
        /// <summary>Runs the benchmark on the calling thread until the run is over; returns the
        /// score, or -1.0 for a run that was refused or stopped.</summary>
        float Launch(IntPtr instance);
        /// <summary>Asks a run in progress to end early; returns at once.</summary>
        void Stop(IntPtr instance);
    }
}
