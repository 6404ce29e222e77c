using System;
using System.Collections.Generic;
using System.Runtime.ExceptionServices;
using System.Runtime.InteropServices;
using System.Threading;

namespace Quarn
{
    /// <summary>
    /// Owns one native benchmark object of the class T stands for and forwards every call to
    /// it. IsRunning and Stop may be called from any thread, also during Launch; SetCallback
    /// and SetAffinity are meant for the time between runs. After disposal every operation
    /// throws NullReferenceException without reaching the native object. No exception of the
    /// host's delegate ever reaches the native object: Launch throws it instead.
    /// Progress reaches the delegate on the worker thread that finished the row, one event at a
    /// time under the run's callback lock, and the delegate's time counts in that worker's busy
    /// time (a slow delegate lowers the score); the run report and the final 100 % reach it on
    /// the thread that called Launch. The process's exit (Environment.Exit, also from inside the
    /// delegate) calls no delegate any more and ends every run in progress first: it stops them
    /// and waits for them (a row each, at most 10 s in all). Inside a delegate on a worker, whose
    /// run cannot end while it exits, or when a delegate does not return in that time, it ends
    /// the process itself on Unix (_exit with the exit code, after flushing the standard
    /// streams), since Mono's own exit would wait for ever for the library's threads.
    /// </summary>
    public class ManagedBenchmark<T> : IDisposable where T : struct, Native.INativeBenchmark
    {
        /// <summary>Event type of progress: param1 is the percentage of the run's work done.</summary>
        public const int PROGRESS_EVENT = 0;
        /// <summary>Event type of a line of the run's report: param2 is the line.</summary>
        public const int LOG_MESSAGE = 1;

        /// <summary>The native object this wrapper owns; IntPtr.Zero after disposal.</summary>
        protected IntPtr instance;

        private static readonly T native = default(T);

        // The guard around the registered delegate: the native side holds only a pointer to the
        // guard's thunk, so the guard must stay reachable for as long as the native object may
        // call it.
        private GuardedCallback callback;

        // A run keeps calling the guard registered when it began, which SetCallback may have
        // replaced since; every guard replaced while a Launch is in progress is kept here until
        // the Launch is over. Both fields are guarded by gate. At most one Launch of a wrapper
        // is in progress, so that the failure of a run's delegate goes to the Launch of that run.
        private bool launchInProgress;
        private readonly List<GuardedCallback> replacedDuringLaunch = new List<GuardedCallback>();

        // Set when this wrapper refused a Launch because its own was in progress, a refusal the
        // native object never sees; cleared when that run's Launch ends, which then is the last
        // one to have ended. Guarded by gate.
        private bool refusedDuringLaunch;

        // The first exception a delegate threw in the current run.
        private readonly CallbackFailure callbackFailure;

        // The pump of the Launch in progress and the thread inside it (null between runs), and
        // whether the delegate threw in the Launch that ended last. Guarded by gate.
        private EventPump currentPump;
        private Thread launchThread;
        private bool delegateFailedInLastRun;

        // The native objects whose runs are in progress in this process, each with the pump of
        // its Launch. Mono's exit suspends every thread of the runtime it can: a worker it
        // suspends inside a delegate keeps the run's callback lock, the other workers then wait
        // for that lock in native code, where Mono cannot suspend them, and the exit waits for
        // ever. So the process's exit first ends every run: no delegate is called any more, the
        // runs are stopped and their native launches waited for (a band of rows each, at most
        // ExitWaitMilliseconds in all). On a worker inside a delegate it cannot wait for its own
        // run and ends the process itself (ProcessEnd).
        private static readonly Dictionary<IntPtr, EventPump> running = new Dictionary<IntPtr, EventPump>();
        private const int ExitWaitMilliseconds = 10000;

        static ManagedBenchmark()
        {
            AppDomain.CurrentDomain.ProcessExit += (sender, arguments) => EndEveryRun();
        }

        private static void EndEveryRun()
        {
            GuardedCallback.ProcessExiting = true;
            KeyValuePair<IntPtr, EventPump>[] runs;
            lock (running)
            {
                runs = new KeyValuePair<IntPtr, EventPump>[running.Count];
                ((ICollection<KeyValuePair<IntPtr, EventPump>>)running).CopyTo(runs, 0);
            }
            foreach (KeyValuePair<IntPtr, EventPump> run in runs)
            {
                // The thread inside Launch may be the one exiting: its launcher must not wait for it.
                run.Value.Abandon();
                StopQuietly(run.Key);
            }
            if (GuardedCallback.InsideWorkerDelegate) ProcessEnd.FromWorker();
            var deadline = DateTime.UtcNow.AddMilliseconds(ExitWaitMilliseconds);
            foreach (KeyValuePair<IntPtr, EventPump> run in runs)
            {
                // Its Launch too: Mono's exit can deadlock suspending a thread that is just coming
                // out of a wait, as the one inside Launch does when its run ends. A delegate that
                // never returns keeps its run going: the exit is finished here then.
                int left = (int)Math.Max(0, (deadline - DateTime.UtcNow).TotalMilliseconds);
                bool over = run.Value.Caller == Thread.CurrentThread
                                ? run.Value.WaitComplete(left) && run.Value.Launcher.Join(left)
                                : run.Value.WaitFinished(left);
                if (!over) ProcessEnd.FromWorker();
            }
        }

        // Disposal may come from another thread (or from a callback) while a call is inside
        // the native object. It then marks the wrapper disposed and stops a run, and the last
        // call to leave destroys the native object, which is never destroyed under a call.
        private readonly object gate = new object();
        private int callsInProgress;
        private IntPtr destroyWhenIdle;

        /// <summary>Creates the native object, with no callback and an empty processor list.</summary>
        /// <exception cref="OutOfMemoryException">The library could not allocate it.</exception>
        public ManagedBenchmark()
        {
            callbackFailure = new CallbackFailure(Stop);
            instance = native.Create();
        }

        /// <summary>Releases the native object of a wrapper that was not disposed.</summary>
        ~ManagedBenchmark()
        {
            Dispose(false);
        }

        /// <summary>
        /// Registers the delegate (null: no events). Any thread, any time: a run in progress
        /// keeps sending its progress and its report to the delegate it began with, and only its
        /// final 100 % goes to the one registered now; later runs send everything here. It is
        /// kept alive until the next SetCallback or disposal (and the one a run began with until
        /// that run's Launch is over). The native object calls it through a guard that catches
        /// any exception it throws: that stops the run, no further event of the run reaches the
        /// delegate, and Launch throws the exception when the run is over.
        /// </summary>
        public void SetCallback(BenchmarkEventCallback callback)
        {
            GuardedCallback guard = callback == null ? null : new GuardedCallback(callback, callbackFailure, CurrentPump, IsLive);
            IntPtr pointer = guard == null ? IntPtr.Zero : Marshal.GetFunctionPointerForDelegate(guard.Thunk);
            CallNative(target => { native.SetCallback(target, pointer); return true; });
            lock (gate)
            {
                if (launchInProgress && this.callback != null) replacedDuringLaunch.Add(this.callback);
                this.callback = guard;
            }
        }

        /// <summary>
        /// Sets the logical processors (counted across processor groups) for the next run: one
        /// worker per entry, numbered in list order. A number past the machine's processors is
        /// taken: with one processor group its worker runs where the system lets it and
        /// LastRunReport marks it not PlacedAsAsked (MeasuredOnRequestedProcessors is false);
        /// with several groups, a number past them all makes the run end GaveUp. A null list
        /// throws NullReferenceException and changes nothing.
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
        /// the run was refused (another processor vendor, a Launch of this object in progress),
        /// stopped, given up, or when the system would not start the worker thread of some
        /// processors: the delegate then gets a LOG_MESSAGE naming those processors before
        /// Launch returns, and LastRunReport says Failed with the library's message. The native
        /// run goes on a thread of the binding's own while the calling thread waits: when that
        /// wait is broken (Thread.Interrupt, Thread.Abort), Launch stops the run and waits for it
        /// to end before the exception leaves it.
        /// </summary>
        /// <exception cref="Exception">
        /// The exception the registered delegate threw during this run, rethrown as the very
        /// object the delegate threw, with the stack trace of that throw kept (as
        /// ExceptionDispatchInfo.Throw does), so a catch for the delegate's own exception type
        /// sees it. The first throw stopped the run, and no later event of the run reached the
        /// delegate. It is thrown only after every worker has ended and the run is over, and
        /// it takes precedence over a native failure of the same Launch. The object stays
        /// usable: the next Launch runs normally.
        /// </exception>
        public float Launch()
        {
            var pump = new EventPump();
            IntPtr target;
            GuardedCallback runCallback;
            // Claimed before the native call reads the callback, so that whichever guard it
            // reads stays reachable until the call is over (see replacedDuringLaunch).
            lock (gate)
            {
                if (instance == IntPtr.Zero) throw new NullReferenceException("the benchmark has been disposed");
                if (launchInProgress)
                {
                    refusedDuringLaunch = true;
                    return -1.0f;
                }
                launchInProgress = true;
                currentPump = pump;
                launchThread = Thread.CurrentThread;
                ++callsInProgress;
                target = instance;
                runCallback = callback;
            }
            float score = -1.0f;
            ExceptionDispatchInfo nativeFailure = null;
            var launcher = new Thread(() =>
            {
                try
                {
                    score = native.Launch(target);
                }
                catch (Exception exception)
                {
                    nativeFailure = ExceptionDispatchInfo.Capture(exception);
                }
                finally
                {
                    pump.Complete();
                }
            });
            launcher.IsBackground = true;
            pump.Launcher = launcher;
            pump.Caller = Thread.CurrentThread;
            bool started = false;
            bool ended = false;
            try
            {
                lock (running) running[target] = pump;
                launcher.Start();
                started = true;
                pump.Run();
                ended = true;
                launcher.Join();
                if (nativeFailure != null)
                {
                    string line = DescribeWorkersNotStarted(nativeFailure.SourceException);
                    if (line != null)
                    {
                        nativeFailure = null;
                        score = -1.0f;
                        if (runCallback != null) runCallback.Deliver(LOG_MESSAGE, 0, line);
                    }
                }
            }
            finally
            {
                // Left early (interrupted, aborted): the run is stopped, and over, first.
                if (started && !ended) StopUntilOver(target, pump);
                lock (running) running.Remove(target);
                ExceptionDispatchInfo failure = callbackFailure.Take();
                lock (gate)
                {
                    launchInProgress = false;
                    refusedDuringLaunch = false;
                    replacedDuringLaunch.Clear();
                    currentPump = null;
                    launchThread = null;
                    delegateFailedInLastRun = failure != null;
                    Monitor.PulseAll(gate);
                }
                Leave();
                GC.KeepAlive(this);
                pump.Finish();
                if (failure != null) failure.Throw();
            }
            if (nativeFailure != null) nativeFailure.Throw();
            return score;
        }

        // A stop that comes before the native launch has reset its run is forgotten, so it is
        // repeated until the launch has returned. No event reaches the delegate meanwhile.
        private void StopUntilOver(IntPtr target, EventPump pump)
        {
            pump.Abandon();
            while (true)
            {
                try
                {
                    native.Stop(target);
                    if (pump.WaitComplete(20)) break;
                }
                catch (ThreadInterruptedException)
                {
                    // Interrupted once more: the first interruption is already on its way out.
                }
                catch (Exception)
                {
                    // The stop itself failed (a lock): try again.
                }
            }
            pump.Launcher.Join();
        }

        /// <summary>
        /// For a native failure of Launch: the log line to send when it was the system refusing
        /// to start the worker threads of some processors (Launch then returns -1.0), or null
        /// for any other failure, which Launch throws. Called on the thread inside Launch once
        /// the native launch has returned.
        /// </summary>
        protected virtual string DescribeWorkersNotStarted(Exception failure)
        {
            return null;
        }

        private bool IsLive()
        {
            lock (gate) return instance != IntPtr.Zero;
        }

        private EventPump CurrentPump()
        {
            lock (gate) return currentPump;
        }

        /// <summary>
        /// True when the delegate threw during the Launch that ended last: the binding stopped
        /// that run, whatever the native object recorded.
        /// </summary>
        internal bool DelegateFailedInLastRun
        {
            get { lock (gate) return delegateFailedInLastRun; }
        }

        /// <summary>
        /// True when the Launch that ended last was one this wrapper refused because another
        /// Launch of it was in progress: the native object's own record of its last launch does
        /// not know of that refusal.
        /// </summary>
        internal bool LastLaunchWasRefusedDuringARun
        {
            get { lock (gate) return refusedDuringLaunch; }
        }

        /// <summary>
        /// Asks a run in progress to end early and returns at once: the workers finish the row
        /// they are rendering (and report it), and Launch returns -1.0. A stop that comes before
        /// the run has begun (before Launch, or in its first moments, while it is still getting
        /// the run ready) is forgotten: the run then goes to its end. A host that must be sure
        /// repeats it until IsRunning has been true and then false, or until Launch has returned.
        /// </summary>
        public void Stop()
        {
            CallNative(target => { native.Stop(target); return true; });
        }

        /// <summary>
        /// Releases the native object, ending a run in progress whatever phase it is in (the stop
        /// is repeated until the run has ended, so one that is still getting ready cannot miss
        /// it), and waits until that run's Launch has ended, so that no event reaches the delegate
        /// once Dispose has returned. Called from inside the delegate (which its run waits for)
        /// it returns at once, and the rest of the run's events are dropped: none reaches the
        /// delegate after the call either. A second Dispose does nothing. A delegate that waits
        /// for the thread calling Dispose (a synchronous Invoke onto it, say) would wait for ever:
        /// hand events over asynchronously (BeginInvoke).
        /// </summary>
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
            ReleaseInstance(disposing);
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

        private void ReleaseInstance(bool waitForRun)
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
                    StopQuietly(target);
                    if (waitForRun && launchThread != null && launchThread != Thread.CurrentThread &&
                        !GuardedCallback.IsDeliveringFor(callbackFailure))
                    {
                        // Repeated: a stop before the run has begun is forgotten.
                        while (launchInProgress)
                        {
                            if (!Monitor.Wait(gate, 20)) StopQuietly(target);
                        }
                    }
                    return;
                }
            }
            Destroy(target);
        }

        private static void StopQuietly(IntPtr target)
        {
            try
            {
                native.Stop(target);
            }
            catch (Exception)
            {
                // A failed lock: the next round tries again.
            }
        }

        private void Destroy(IntPtr target)
        {
            native.Destroy(target);
            callback = null;
        }
    }
}
