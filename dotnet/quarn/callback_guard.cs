using System;
using System.Runtime.ExceptionServices;
using System.Runtime.InteropServices;
using System.Threading;

namespace Quarn
{
    /// <summary>The library's event handler (quarn_event_handler): the host's pointer first.</summary>
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    internal delegate void NativeEventHandler(IntPtr user, int type, int param1,
                                              [MarshalAs(UnmanagedType.LPStr)] string param2);

    /// <summary>
    /// The first exception a host delegate threw during the current run of one benchmark
    /// object. Recording it stops the run; Launch takes it once the run is over and throws it.
    /// Any thread may call any member.
    /// </summary>
    internal sealed class CallbackFailure
    {
        private readonly object gate = new object();
        private readonly Action stopRun;
        private ExceptionDispatchInfo first;

        /// <param name="stopRun">Asks the run to end early; called on the thread whose delegate
        /// threw, which may be a worker inside the native run or the thread inside Launch.</param>
        public CallbackFailure(Action stopRun)
        {
            this.stopRun = stopRun;
        }

        /// <summary>True from the first recorded exception until Take.</summary>
        public bool HasFailed
        {
            get { lock (gate) return first != null; }
        }

        /// <summary>Keeps the exception if it is the run's first and then stops the run.</summary>
        public void Record(Exception exception)
        {
            // Captured here, on the thread that threw, so the rethrow keeps the stack of the throw.
            ExceptionDispatchInfo captured = ExceptionDispatchInfo.Capture(exception);
            lock (gate)
            {
                if (first != null) return;
                first = captured;
            }
            try
            {
                stopRun();
            }
            catch (Exception)
            {
                // Nothing may leave for the native caller. A disposed wrapper has stopped the run
                // already; a run that cannot be stopped ends by itself, and Launch still throws.
            }
        }

        /// <summary>The recorded exception, or null; forgets it, so the next run starts clean.</summary>
        public ExceptionDispatchInfo Take()
        {
            lock (gate)
            {
                ExceptionDispatchInfo taken = first;
                first = null;
                return taken;
            }
        }
    }

    /// <summary>
    /// Stands between the native run and one host delegate: the native side calls Thunk on any
    /// of its threads. On a worker thread (progress) the host's delegate is called right there,
    /// inside the worker's busy time and under the run's callback lock; on the thread of the
    /// native launch (the report and the final 100 %) the event is handed to the thread inside
    /// Launch, which delivers it. Whatever the delegate throws is caught, so that no managed
    /// exception unwinds through native frames. Once a delegate of the object has thrown, no
    /// delegate of it is called again until that run's Launch has taken the failure; after
    /// disposal none is called at all.
    /// </summary>
    internal sealed class GuardedCallback
    {
        private readonly BenchmarkEventCallback host;
        private readonly CallbackFailure failure;
        private readonly Func<EventPump> currentPump;
        private readonly Func<bool> live;

        // The failure record of the wrapper whose delegate this thread is inside, if any.
        [ThreadStatic] private static CallbackFailure deliveringFor;

        /// <summary>Set when the process exits: no delegate is called any more.</summary>
        public static volatile bool ProcessExiting;

        // True while this thread, one of the library's workers, is inside a host delegate.
        [ThreadStatic] private static bool onWorker;

        /// <summary>True on a library worker thread while it is inside a host delegate.</summary>
        public static bool InsideWorkerDelegate
        {
            get { return onWorker; }
        }

        /// <summary>True on a thread that is inside a delegate of the wrapper owning `failure`.</summary>
        public static bool IsDeliveringFor(CallbackFailure failure)
        {
            return deliveringFor == failure;
        }

        /// <summary>The delegate whose function pointer the native object receives.</summary>
        public readonly NativeEventHandler Thunk;

        /// <param name="host">The host's delegate.</param>
        /// <param name="failure">Where an exception of the delegate is recorded.</param>
        /// <param name="currentPump">The pump of the Launch in progress (null: none).</param>
        /// <param name="live">False once the wrapper is disposed: the event is dropped.</param>
        public GuardedCallback(BenchmarkEventCallback host, CallbackFailure failure, Func<EventPump> currentPump,
                               Func<bool> live)
        {
            this.host = host;
            this.failure = failure;
            this.currentPump = currentPump;
            this.live = live;
            Thunk = OnNativeEvent;
        }

        private void OnNativeEvent(IntPtr user, int type, int param1, string param2)
        {
            // Nothing may leave for the native caller.
            if (ProcessExiting) return;
            try
            {
                EventPump pump = currentPump();
                if (pump != null && pump.Launcher == Thread.CurrentThread)
                {
                    pump.PostAndWait(this, type, param1, param2);
                }
                else
                {
                    bool outer = onWorker;
                    onWorker = true;
                    try
                    {
                        Deliver(type, param1, param2);
                    }
                    finally
                    {
                        onWorker = outer;
                    }
                }
            }
            catch (Exception)
            {
            }
        }

        /// <summary>The host's delegate gets the event, on the calling thread.</summary>
        public void Deliver(int type, int param1, string param2)
        {
            // The rest of a failed run's events are dropped: the host's delegate has given up on
            // the run, and a second exception must not replace the first.
            if (failure.HasFailed || !live()) return;
            CallbackFailure outer = deliveringFor;
            deliveringFor = failure;
            try
            {
                host(type, param1, param2);
            }
            catch (Exception exception)
            {
                failure.Record(exception);
            }
            finally
            {
                deliveringFor = outer;
            }
        }
    }

    /// <summary>
    /// Environment.Exit on a library worker, inside a progress delegate: Mono's exit suspends
    /// every other thread of the runtime before the process ends, and so waits for the thread
    /// inside the native launch, which waits in native code (where it cannot be suspended) for
    /// this very worker to come back: neither ever does. The same holds for a run whose delegate
    /// does not return. So on Unix the process's exit handler finishes the exit then, with the
    /// code Environment.Exit was given, once the standard streams are flushed; ProcessExit
    /// handlers registered after the binding's do not run then.
    /// </summary>
    internal static class ProcessEnd
    {
        [DllImport("libc", EntryPoint = "_exit")]
        private static extern void ExitNow(int status);

        public static void FromWorker()
        {
            if (Environment.OSVersion.Platform != PlatformID.Unix) return;
            try
            {
                Console.Out.Flush();
                Console.Error.Flush();
            }
            catch (Exception)
            {
                // A stream that cannot be flushed must not keep the process alive.
            }
            ExitNow(Environment.ExitCode);
        }
    }
}
