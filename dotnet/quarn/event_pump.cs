using System;
using System.Collections.Generic;

namespace Quarn
{
    /// <summary>
    /// The events of one run on their way to the thread that called Launch. The library posts
    /// them from its own threads and returns at once; the thread inside Launch takes them in
    /// order and calls the host's delegate. So no thread of the library ever waits for host
    /// code: a delegate that blocks, or ends the process with Environment.Exit, holds up no
    /// worker and no native call the runtime must see return before the process can end.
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
        private bool complete;

        /// <summary>Any thread: queues one event for target.</summary>
        public void Post(GuardedCallback target, int type, int param1, string param2)
        {
            lock (gate)
            {
                queue.Enqueue(new Posted { Target = target, Type = type, Param1 = param1, Param2 = param2 });
                System.Threading.Monitor.Pulse(gate);
            }
        }

        /// <summary>Called once the native launch has returned: no event follows.</summary>
        public void Complete()
        {
            lock (gate)
            {
                complete = true;
                System.Threading.Monitor.Pulse(gate);
            }
        }

        /// <summary>On the thread inside Launch: delivers every event in the order posted until
        /// Complete, then returns. Events for which deliver says false are dropped.</summary>
        public void Run(Func<bool> deliver)
        {
            while (true)
            {
                Posted next;
                lock (gate)
                {
                    while (queue.Count == 0 && !complete) System.Threading.Monitor.Wait(gate);
                    if (queue.Count == 0) return;
                    next = queue.Dequeue();
                }
                if (deliver()) next.Target.Deliver(next.Type, next.Param1, next.Param2);
            }
        }
    }
}
