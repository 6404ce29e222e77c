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
        /// <summary>Registers a native function pointer (IntPtr.Zero: none) for later runs.</summary>
        void SetCallback(IntPtr instance, IntPtr callback);
        /// <summary>Copies the processor numbers for the next run, in order.</summary>
        void SetAffinity(IntPtr instance, ulong[] affinityMasks);
        bool IsRunning(IntPtr instance);
        float Launch(IntPtr instance);
        void Stop(IntPtr instance);
    }
}
