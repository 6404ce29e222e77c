using System;
using System.Collections.Generic;
using System.Threading;

namespace Quarn
{
    /// <summary>
    /// The events the native launch sends on its own thread (the run report and the final 100 %)
    /// on their way to the thread that called Launch, which delivers them. The native launch runs
    /// on a thread of the binding's own so that the thread inside Launch waits in managed code,
    /// where an interrupt, an abort or the process's exit reaches it; each of its events is
    /// handed over and waited for, so the events keep their order and the report's text is
    /// delivered while the native side still holds it. Progress never comes here: it reaches the
    /// delegate on the worker thread that sent it.
    /// </summary>
    internal sealed class EventPump
    {
        private struct Posted
        {
            public GuardedCallback Target;
            public int Type;
            public int Param1;
            public string Param2;
        }

        private readonly object gate = new object();
        private readonly Queue<Posted> queue = new Queue<Posted>();
        private long posted;
        private long delivered;
        private bool complete;
        private bool abandoned;

        /// <summary>The thread that runs the native launch; its events come here.</summary>
        public Thread Launcher;

        /// <summary>The thread that called Launch.</summary>
        public Thread Caller;

        private bool finished;

        /// <summary>Called by Launch as it leaves: the run is over for the binding too.</summary>
        public void Finish()
        {
            lock (gate)
            {
                finished = true;
                Monitor.PulseAll(gate);
            }
        }

        /// <summary>Waits up to `milliseconds` for Launch to leave; true when it has.</summary>
        public bool WaitFinished(int milliseconds)
        {
            var deadline = DateTime.UtcNow.AddMilliseconds(milliseconds);
            lock (gate)
            {
                while (!finished)
                {
                    int left = (int)Math.Max(0, (deadline - DateTime.UtcNow).TotalMilliseconds);
                    if (left == 0) return false;
                    Monitor.Wait(gate, left);
                }
                return true;
            }
        }

        /// <summary>On the launcher thread: hands one event over and waits until the thread inside
        /// Launch has delivered it, or has given up the run's events.</summary>
        public void PostAndWait(GuardedCallback target, int type, int param1, string param2)
        {
            lock (gate)
            {
                if (abandoned) return;
                queue.Enqueue(new Posted { Target = target, Type = type, Param1 = param1, Param2 = param2 });
                long mine = ++posted;
                Monitor.PulseAll(gate);
                while (delivered < mine && !abandoned) Monitor.Wait(gate);
            }
        }

        /// <summary>Called once the native launch has returned: no event follows.</summary>
        public void Complete()
        {
            lock (gate)
            {
                complete = true;
                Monitor.PulseAll(gate);
            }
        }

        /// <summary>True once the native launch has returned.</summary>
        public bool IsComplete
        {
            get { lock (gate) return complete; }
        }

        /// <summary>The thread inside Launch leaves early: the events still to come are dropped and
        /// the launcher no longer waits for their delivery.</summary>
        public void Abandon()
        {
            lock (gate)
            {
                abandoned = true;
                queue.Clear();
                Monitor.PulseAll(gate);
            }
        }

        /// <summary>Waits up to `milliseconds` for the native launch to return; true when it has.
        /// Not interruptible by the host: for the way out of an interrupted or aborted Launch.</summary>
        public bool WaitComplete(int milliseconds)
        {
            lock (gate)
            {
                if (!complete) Monitor.Wait(gate, milliseconds);
                return complete;
            }
        }

        /// <summary>On the thread inside Launch: delivers every event in the order posted until
        /// Complete, then returns. The wait is interruptible (Thread.Interrupt, Thread.Abort).</summary>
        public void Run()
        {
            while (true)
            {
                Posted next;
                lock (gate)
                {
                    while (queue.Count == 0 && !complete) Monitor.Wait(gate);
                    if (queue.Count == 0) return;
                    next = queue.Dequeue();
                }
                try
                {
                    next.Target.Deliver(next.Type, next.Param1, next.Param2);
                }
                finally
                {
                    lock (gate)
                    {
                        ++delivered;
                        Monitor.PulseAll(gate);
                    }
                }
            }
        }
    }
}
