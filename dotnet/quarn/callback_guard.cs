using System;
using System.Runtime.ExceptionServices;
using System.Runtime.InteropServices;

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
    /// of its threads, which only posts the event to the run's pump; the thread inside Launch
    /// then calls Deliver, which calls the host's delegate and catches whatever it throws, so
    /// that no managed exception unwinds through native frames. Once a delegate of the object
    /// has thrown, no delegate of it is called again until that run's Launch has taken the
    /// failure.
    /// </summary>
    internal sealed class GuardedCallback
    {
        private readonly BenchmarkEventCallback host;
        private readonly CallbackFailure failure;
        private readonly Func<EventPump> currentPump;

        /// <summary>The delegate whose function pointer the native object receives.</summary>
        public readonly NativeEventHandler Thunk;

        /// <param name="host">The host's delegate.</param>
        /// <param name="failure">Where an exception of the delegate is recorded.</param>
        /// <param name="currentPump">The pump of the run in progress (null: none, and the event
        /// is dropped).</param>
        public GuardedCallback(BenchmarkEventCallback host, CallbackFailure failure, Func<EventPump> currentPump)
        {
            this.host = host;
            this.failure = failure;
            this.currentPump = currentPump;
            Thunk = Post;
        }

        private void Post(IntPtr user, int type, int param1, string param2)
        {
            // Nothing may leave for the native caller.
            try
            {
                EventPump pump = currentPump();
                if (pump != null) pump.Post(this, type, param1, param2);
            }
            catch (Exception)
            {
            }
        }

        /// <summary>On the thread inside Launch: the host's delegate gets the event.</summary>
        public void Deliver(int type, int param1, string param2)
        {
            // The rest of a failed run's events are dropped: the host's delegate has given up on
            // the run, and a second exception must not replace the first.
            if (failure.HasFailed) return;
            try
            {
                host(type, param1, param2);
            }
            catch (Exception exception)
            {
                failure.Record(exception);
            }
        }
    }
}
