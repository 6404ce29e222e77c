using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;

namespace Quarn
{
    /// <summary>
    /// Owns one native benchmark object of the class T stands for and forwards every call to
    /// it. IsRunning and Stop may be called from any thread, also during Launch; SetCallback
    /// and SetAffinity are meant for the time between runs. After disposal every operation
    /// throws NullReferenceException without reaching the native object.
    /// </summary>
    public class ManagedBenchmark<T> : IDisposable where T : struct, Native.INativeBenchmark
    {
        public const int PROGRESS_EVENT = 0;
        public const int LOG_MESSAGE = 1;

        /// <summary>The native object this wrapper owns; IntPtr.Zero after disposal.</summary>
        protected IntPtr instance;

        private static readonly T native = default(T);

        // The registered delegate: the native side holds only a pointer to its thunk, so the
        // delegate must stay reachable for as long as the native object may call it.
        private BenchmarkEventCallback callback;

        // A run keeps calling the delegate registered when it began, which SetCallback may have
        // replaced since; every delegate replaced while a Launch is in progress is kept here
        // until no Launch is. Both fields are guarded by gate.
        private int launchesInProgress;
        private readonly List<BenchmarkEventCallback> replacedDuringLaunch = new List<BenchmarkEventCallback>();

        // Disposal may come from another thread (or from a callback) while a call is inside
        // the native object. It then marks the wrapper disposed and stops a run, and the last
        // call to leave destroys the native object, which is never destroyed under a call.
        private readonly object gate = new object();
        private int callsInProgress;
        private IntPtr destroyWhenIdle;

        public ManagedBenchmark()
        {
            instance = native.Create();
        }

        ~ManagedBenchmark()
        {
            Dispose(false);
        }

        /// <summary>
        /// Registers the delegate for later runs (null: no events). It is kept alive until the
        /// next SetCallback or disposal.
        /// </summary>
        public void SetCallback(BenchmarkEventCallback callback)
        {
            IntPtr pointer = callback == null ? IntPtr.Zero : Marshal.GetFunctionPointerForDelegate(callback);
            CallNative(target => { native.SetCallback(target, pointer); return true; });
            lock (gate)
            {
                if (launchesInProgress != 0 && this.callback != null) replacedDuringLaunch.Add(this.callback);
                this.callback = callback;
            }
        }

        /// <summary>
        /// Sets the logical processors (counted across processor groups) for the next run: one
        /// worker per entry, numbered in list order.
        /// </summary>
        public void SetAffinity(List<ulong> affinityMasks)
        {
            if (affinityMasks == null) throw new NullReferenceException("affinityMasks is null");
            ulong[] copy = affinityMasks.ToArray();
            CallNative(target => { native.SetAffinity(target, copy); return true; });
        }

        /// <summary>True while the workers of a run are active.</summary>
        public bool IsRunning()
        {
            return CallNative(target => native.IsRunning(target));
        }

        /// <summary>
        /// Runs the benchmark and blocks until the run is over; returns the score, or -1.0 when
        /// the run was refused or stopped.
        /// </summary>
        public float Launch()
        {
            // Counted before the native call reads the callback, so that whichever delegate it
            // reads stays reachable until the call is over (see replacedDuringLaunch).
            lock (gate) ++launchesInProgress;
            try
            {
                return CallNative(target => native.Launch(target));
            }
            finally
            {
                lock (gate)
                {
                    if (--launchesInProgress == 0) replacedDuringLaunch.Clear();
                }
            }
        }

        /// <summary>Asks a run in progress to end early; returns at once.</summary>
        public void Stop()
        {
            CallNative(target => { native.Stop(target); return true; });
        }

        public void Dispose()
        {
            Dispose(true);
            GC.SuppressFinalize(this);
        }

        /// <summary>
        /// Releases the native object: disposing is true for Dispose, false for finalisation.
        /// A second disposal does nothing.
        /// </summary>
        protected virtual void Dispose(bool disposing)
        {
            ReleaseInstance();
        }

        /// <summary>
        /// Calls into the native object with the pointer of a live wrapper; throws
        /// NullReferenceException after disposal. The wrapper cannot be finalised while the call
        /// runs, and a disposal that comes meanwhile waits for it to leave.
        /// </summary>
        protected TResult CallNative<TResult>(Func<IntPtr, TResult> call)
        {
            IntPtr target = Enter();
            try
            {
                return call(target);
            }
            finally
            {
                Leave();
                GC.KeepAlive(this);
            }
        }

        private IntPtr Enter()
        {
            lock (gate)
            {
                if (instance == IntPtr.Zero) throw new NullReferenceException("the benchmark has been disposed");
                ++callsInProgress;
                return instance;
            }
        }

        private void Leave()
        {
            IntPtr orphan;
            lock (gate)
            {
                --callsInProgress;
                if (callsInProgress != 0 || destroyWhenIdle == IntPtr.Zero) return;
                orphan = destroyWhenIdle;
                destroyWhenIdle = IntPtr.Zero;
            }
            Destroy(orphan);
        }

        private void ReleaseInstance()
        {
            IntPtr target;
            lock (gate)
            {
                target = instance;
                if (target == IntPtr.Zero) return;
                instance = IntPtr.Zero;
                if (callsInProgress != 0)
                {
                    destroyWhenIdle = target;
                    // Once the wrapper is disposed nobody can stop a run any more, so the
                    // disposal ends it. The gate is still held: no call can leave and destroy
                    // the object before Stop has returned.
                    native.Stop(target);
                    return;
                }
            }
            Destroy(target);
        }

        private void Destroy(IntPtr target)
        {
            native.Destroy(target);
            callback = null;
        }
    }
}
