using System;
using System.Collections.Generic;
using System.Linq;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using System.Threading;
using NUnit.Framework;

namespace Quarn.Tests
{
    // Failures on demand, from the fault injection library preloaded into this process.
    internal static class Faults
    {
        [DllImport("quarn_faults", EntryPoint = "quarn_fault_active")] public static extern int Active();
        [DllImport("quarn_faults", EntryPoint = "quarn_fault_fail_next_allocation")] public static extern void FailNextAllocation();
        [DllImport("quarn_faults", EntryPoint = "quarn_fault_fail_next_allocation_anywhere")] public static extern void FailNextAllocationAnywhere();
        [DllImport("quarn_faults", EntryPoint = "quarn_fault_fail_next_lock")] public static extern void FailNextLock(int error);
        [DllImport("quarn_faults", EntryPoint = "quarn_fault_disarm")] public static extern int Disarm();
        [DllImport("quarn_faults", EntryPoint = "quarn_fault_fail_thread_creations")] public static extern void FailThreadCreations(int count);
    }

    internal static class Os
    {
        [DllImport("libc", EntryPoint = "sched_getcpu")] public static extern int CurrentCpu();
    }

    // One event as the delegate received it, with where it ran.
    internal struct Event
    {
        public int Type;
        public int Param1;
        public string Param2;
        public int Thread;
        public int Cpu;
    }

    internal sealed class EventLog
    {
        private readonly List<Event> events = new List<Event>();
        private readonly ManualResetEvent firstProgress = new ManualResetEvent(false);

        public void Record(int type, int param1, string param2)
        {
            var e = new Event { Type = type, Param1 = param1, Param2 = param2,
                                Thread = Thread.CurrentThread.ManagedThreadId, Cpu = Os.CurrentCpu() };
            lock (events) events.Add(e);
            if (type == 0) firstProgress.Set();
        }

        public List<Event> Snapshot()
        {
            lock (events) return new List<Event>(events);
        }

        public bool WaitForProgress(int milliseconds) { return firstProgress.WaitOne(milliseconds); }
    }

    // Sees the native object's processor list, and counts finalisations.
    internal sealed class Probe : QuarnBenchmark
    {
        private readonly int[] finalisations;

        public Probe(int[] finalisations = null) { this.finalisations = finalisations; }

        public List<ulong> NativeAffinity()
        {
            return CallNative(target => default(Native.QuarnBenchmark).GetAffinity(target)).ToList();
        }

        public IntPtr Instance { get { return instance; } }

        protected override void Dispose(bool disposing)
        {
            if (!disposing && finalisations != null) Interlocked.Increment(ref finalisations[0]);
            base.Dispose(disposing);
        }
    }

    // Launch on a thread of its own, as a host does it.
    internal sealed class BackgroundLaunch
    {
        private readonly Thread thread;
        public float Score = float.NaN;
        public Exception Failure;

        public BackgroundLaunch(Func<float> launch)
        {
            thread = new Thread(() => { try { Score = launch(); } catch (Exception e) { Failure = e; } });
            thread.IsBackground = true;
            thread.Start();
        }

        public bool Join(int milliseconds) { return thread.Join(milliseconds); }
    }

    // Row attribution of the C interface, which the binding does not offer: it shows which
    // rows a run rendered before it was stopped.
    internal static class RowOwners
    {
        [DllImport("quarn")] private static extern int quarn_set_row_owner_recording(IntPtr benchmark, int enable);
        [DllImport("quarn")] private static extern int quarn_get_row_owner(IntPtr benchmark, ulong row);

        public static void Record(Probe benchmark)
        {
            Assert.AreEqual(0, quarn_set_row_owner_recording(benchmark.Instance, 1));
        }

        [DllImport("quarn")] private static extern int quarn_set_row_pause(IntPtr benchmark, uint milliseconds);

        // No pause after a row: a whole run in about a second.
        public static void NoPause(Probe benchmark)
        {
            Assert.AreEqual(0, quarn_set_row_pause(benchmark.Instance, 0));
        }

        public static int RenderedRows(Probe benchmark)
        {
            int rows = 0;
            for (ulong row = 0; row < (ulong)benchmark.Height(); ++row)
            {
                if (quarn_get_row_owner(benchmark.Instance, row) >= 0) ++rows;
            }
            return rows;
        }
    }

    internal sealed class HandlerFailure : Exception
    {
        public HandlerFailure(string message) : base(message) { }
    }

    // A host delegate that records every event and, while armed, throws a fresh HandlerFailure
    // at each event of one type.
    internal sealed class ThrowingHandler
    {
        public readonly EventLog Log = new EventLog();
        public volatile int ThrowOnType = -1;
        private readonly List<HandlerFailure> thrown = new List<HandlerFailure>();

        public void Handle(int type, int param1, string param2)
        {
            Log.Record(type, param1, param2);
            if (type == ThrowOnType) Fail(type);
        }

        public List<HandlerFailure> Thrown()
        {
            lock (thrown) return new List<HandlerFailure>(thrown);
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        private void Fail(int type)
        {
            HandlerFailure failure;
            lock (thrown)
            {
                failure = new HandlerFailure("handler failure " + thrown.Count + " at event type " + type);
                thrown.Add(failure);
            }
            throw failure;
        }
    }

    internal static class Wait
    {
        public static bool Until(Func<bool> condition, int milliseconds)
        {
            var deadline = DateTime.UtcNow.AddMilliseconds(milliseconds);
            while (!condition())
            {
                if (DateTime.UtcNow > deadline) return false;
                Thread.Sleep(10);
            }
            return true;
        }
    }

    [TestFixture]
    public class QuarnBenchmarkTest
    {
        private static bool CanRun
        {
            get { return Native.QuarnBenchmark.CpuVendor == Native.QuarnBenchmark.ExpectedVendor; }
        }

        private static void RequireRunnableProcessor()
        {
            if (!CanRun) Assert.Ignore("built for " + Native.QuarnBenchmark.ExpectedVendor + ", running on " + Native.QuarnBenchmark.CpuVendor);
        }

        [Test]
        public void EventConstantsHaveTheProtocolValues()
        {
            Assert.AreEqual(0, ManagedBenchmark<Native.QuarnBenchmark>.PROGRESS_EVENT);
            Assert.AreEqual(1, ManagedBenchmark<Native.QuarnBenchmark>.LOG_MESSAGE);
            Assert.AreEqual(0, QuarnBenchmark.PROGRESS_EVENT);
            Assert.AreEqual(1, QuarnBenchmark.LOG_MESSAGE);
        }

        [Test]
        public void InstructionSetNamesTheTracersForm()
        {
            string form = Native.QuarnBenchmark.InstructionSet;
            string forms = Environment.GetEnvironmentVariable("QUARN_TEST_ISA_FORMS");
            Assert.IsNotNullOrEmpty(forms, "QUARN_TEST_ISA_FORMS (the build's forms) is not set");
            Assert.Contains(form, forms.Split(','));
            Assert.AreEqual(form, Native.QuarnBenchmark.InstructionSet);
        }

        [Test]
        public void InstructionSetsAreTheBuildsFormsAndTheOneInUseRunsHere()
        {
            string forms = Environment.GetEnvironmentVariable("QUARN_TEST_ISA_FORMS");
            Assert.IsNotNullOrEmpty(forms, "QUARN_TEST_ISA_FORMS (the build's forms) is not set");
            Assert.AreEqual(forms, string.Join(",", Native.QuarnBenchmark.InstructionSets));
            Assert.IsTrue(Native.QuarnBenchmark.InstructionSetRunsHere("scalar"));
            Assert.IsTrue(Native.QuarnBenchmark.InstructionSetRunsHere(Native.QuarnBenchmark.InstructionSet));
            Assert.IsFalse(Native.QuarnBenchmark.InstructionSetRunsHere("fastest"));
        }

        [Test]
        public void FreshObjectHasNoPictureAndIsIdle()
        {
            using (var benchmark = new Probe())
            {
                Assert.AreNotEqual(IntPtr.Zero, benchmark.Instance);
                Assert.AreEqual(0, benchmark.Width());
                Assert.AreEqual(0, benchmark.Height());
                Assert.AreEqual(IntPtr.Zero, benchmark.Ptr());
                Assert.IsFalse(benchmark.IsRunning());
                CollectionAssert.IsEmpty(benchmark.NativeAffinity());
                benchmark.Stop();
                Assert.IsFalse(benchmark.IsRunning());
                RunReport report = benchmark.LastRunReport();
                Assert.AreEqual(LaunchOutcome.None, report.Outcome);
                CollectionAssert.IsEmpty(report.Workers);
                Assert.AreEqual(0, report.Rows);
            }
        }

        [Test]
        public void TheAssemblyCarriesTheLibrarysVersion()
        {
            string library = Native.QuarnBenchmark.Version;
            StringAssert.IsMatch(@"^\d+\.\d+\.\d+$", library);
            var assembly = typeof(QuarnBenchmark).Assembly;
            Assert.AreEqual(new Version(library + ".0"), assembly.GetName().Version);
            var file = (System.Reflection.AssemblyFileVersionAttribute)Attribute.GetCustomAttribute(
                assembly, typeof(System.Reflection.AssemblyFileVersionAttribute));
            Assert.AreEqual(library + ".0", file.Version);
            var informational = (System.Reflection.AssemblyInformationalVersionAttribute)Attribute.GetCustomAttribute(
                assembly, typeof(System.Reflection.AssemblyInformationalVersionAttribute));
            Assert.AreEqual(library, informational.InformationalVersion);
        }

        [Test]
        public void OutcomesHaveTheValuesOfTheCInterface()
        {
            var expected = new Dictionary<LaunchOutcome, int>
            {
                { LaunchOutcome.None, 0 }, { LaunchOutcome.Completed, 1 }, { LaunchOutcome.Stopped, 2 },
                { LaunchOutcome.RefusedVendor, 3 }, { LaunchOutcome.RefusedRunInProgress, 4 },
                { LaunchOutcome.GaveUp, 5 }, { LaunchOutcome.Failed, 6 },
            };
            CollectionAssert.AreEquivalent(expected.Keys, Enum.GetValues(typeof(LaunchOutcome)));
            foreach (var pair in expected) Assert.AreEqual(pair.Value, (int)pair.Key, pair.Key.ToString());
        }

        [Test]
        public void SetAffinityHandsTheListOverInOrder()
        {
            var lists = new[] { new ulong[] { 3, 1 }, new ulong[0], new ulong[] { 0, 7, 7, 2, ulong.MaxValue } };
            using (var benchmark = new Probe())
            {
                foreach (var list in lists)
                {
                    benchmark.SetAffinity(new List<ulong>(list));
                    CollectionAssert.AreEqual(list, benchmark.NativeAffinity());
                }
            }
        }

        [Test]
        public void SetAffinityWithNullFailsAndChangesNothing()
        {
            using (var benchmark = new Probe())
            {
                benchmark.SetAffinity(new List<ulong> { 3, 1 });
                Assert.Throws<NullReferenceException>(() => benchmark.SetAffinity(null));
                Assert.Throws<NullReferenceException>(() => benchmark.SetAffinity(null), "a second time");
                CollectionAssert.AreEqual(new ulong[] { 3, 1 }, benchmark.NativeAffinity());
            }
        }

        [Test]
        public void EveryOperationAfterDisposalFailsWithoutReachingTheNativeObject()
        {
            var benchmark = new Probe();
            benchmark.Dispose();
            benchmark.Dispose();
            Assert.AreEqual(IntPtr.Zero, benchmark.Instance);
            // A call that reached the native side with a null object would come back as an
            // ArgumentException (or as 0 from the accessors), not as a null reference.
            var operations = new Dictionary<string, TestDelegate>
            {
                { "SetCallback", () => benchmark.SetCallback((t, p, s) => { }) },
                { "SetCallback(null)", () => benchmark.SetCallback(null) },
                { "SetAffinity", () => benchmark.SetAffinity(new List<ulong> { 0 }) },
                { "IsRunning", () => benchmark.IsRunning() },
                { "Launch", () => benchmark.Launch() },
                { "Stop", () => benchmark.Stop() },
                { "Width", () => benchmark.Width() },
                { "Height", () => benchmark.Height() },
                { "Ptr", () => benchmark.Ptr() },
                { "VerifyPicture", () => benchmark.VerifyPicture() },
                { "LastRunReport", () => benchmark.LastRunReport() },
                { "SceneVariant", () => { ulong v = benchmark.SceneVariant; } },
                { "SceneVariant =", () => benchmark.SceneVariant = 1 },
            };
            foreach (var operation in operations)
            {
                try
                {
                    operation.Value();
                    Assert.Fail(operation.Key + " after Dispose did not fail");
                }
                catch (NullReferenceException)
                {
                }
                catch (Exception e)
                {
                    Assert.Fail(operation.Key + " after Dispose threw " + e.GetType().Name + " instead of NullReferenceException");
                }
            }
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        private static void Abandon(int[] finalisations, bool dispose)
        {
            var benchmark = new Probe(finalisations);
            if (dispose) benchmark.Dispose();
        }

        private static void CollectEverything()
        {
            for (int i = 0; i < 3; ++i)
            {
                GC.Collect();
                GC.WaitForPendingFinalizers();
            }
        }

        [Test]
        public void OnlyAWrapperThatWasNotDisposedIsFinalised()
        {
            var disposed = new int[1];
            var abandoned = new int[1];
            Abandon(disposed, true);
            Abandon(abandoned, false);
            CollectEverything();
            Assert.AreEqual(0, disposed[0], "a disposed wrapper was finalised");
            Assert.AreEqual(1, abandoned[0], "an abandoned wrapper was not finalised exactly once");
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        private static BackgroundLaunch LaunchUnreferenced(WeakReference weak, int[] finalisations)
        {
            // The thread holds the wrapper only through the running Launch call itself.
            return new BackgroundLaunch(() => StartAndForget(weak, finalisations).Launch());
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        private static Probe StartAndForget(WeakReference weak, int[] finalisations)
        {
            var benchmark = new Probe(finalisations);
            benchmark.SetAffinity(new List<ulong>());
            weak.Target = benchmark;
            return benchmark;
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        private static bool IsRunning(WeakReference weak)
        {
            var benchmark = weak.Target as Probe;
            return benchmark != null && benchmark.IsRunning();
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        private static void Stop(WeakReference weak)
        {
            var benchmark = weak.Target as Probe;
            if (benchmark != null) benchmark.Stop();
        }

        [Test]
        public void AWrapperIsNotFinalisedWhileItsLaunchRuns()
        {
            RequireRunnableProcessor();
            // With no processors the run idles until it is stopped: time enough to collect.
            var weak = new WeakReference(null);
            var finalisations = new int[1];
            var launch = LaunchUnreferenced(weak, finalisations);
            Assert.IsTrue(Wait.Until(() => IsRunning(weak), 10000), "the run did not start");
            CollectEverything();
            Assert.AreEqual(0, finalisations[0], "the wrapper was finalised during its Launch");
            Assert.IsTrue(weak.IsAlive, "the wrapper was collected during its Launch");
            Stop(weak);
            Assert.IsTrue(launch.Join(10000), "Launch did not return after Stop");
            Assert.IsNull(launch.Failure);
            Assert.AreEqual(-1.0f, launch.Score);
        }

        [Test]
        public void StopFromAnotherThreadMakesLaunchReturnMinusOne()
        {
            RequireRunnableProcessor();
            var log = new EventLog();
            using (var benchmark = new QuarnBenchmark())
            {
                benchmark.SetCallback(log.Record);
                benchmark.SetAffinity(new List<ulong> { 0 });
                var launch = new BackgroundLaunch(benchmark.Launch);
                Assert.IsTrue(log.WaitForProgress(60000), "no progress event arrived");
                Assert.IsTrue(benchmark.IsRunning());
                benchmark.Stop();
                Assert.IsTrue(launch.Join(20000), "Launch did not return after Stop");
                Assert.IsNull(launch.Failure);
                Assert.AreEqual(-1.0f, launch.Score);
                Assert.IsFalse(benchmark.IsRunning());
                var events = log.Snapshot();
                Assert.Less(events.Count(e => e.Type == QuarnBenchmark.PROGRESS_EVENT), 480, "the run was not cut short");
                Assert.IsFalse(events.Any(e => e.Type == QuarnBenchmark.PROGRESS_EVENT && e.Param1 == 100),
                               "a stopped run reported 100 %");
                Assert.IsTrue(events.Any(e => e.Type == QuarnBenchmark.LOG_MESSAGE && e.Param2.StartsWith("Thread 0 ")),
                              "a stopped run sent no report");

                RunReport report = benchmark.LastRunReport();
                Assert.AreEqual(LaunchOutcome.Stopped, report.Outcome);
                Assert.AreEqual(-1.0f, report.Score);
                Assert.AreEqual(1, report.Workers.Count);
                WorkerReport worker = report.Workers[0];
                Assert.AreEqual(0UL, worker.Processor);
                Assert.IsTrue(worker.Started);
                Assert.IsTrue(worker.PlacedAsAsked);
                Assert.That(worker.Rows > 0 && worker.Rows < 480, "rows " + worker.Rows);
                Assert.Greater(worker.BusyNanoseconds, 0);
                Assert.AreEqual(worker.Rows, report.Rows);
                Assert.AreEqual(worker.BusyNanoseconds, report.TotalBusyNanoseconds);
                Assert.IsTrue(report.MeasuredOnRequestedProcessors);
            }
        }

        [Test]
        public void AStoppedRunOnNoProcessorsIsReportedStopped()
        {
            RequireRunnableProcessor();
            using (var benchmark = new QuarnBenchmark())
            {
                benchmark.SetAffinity(new List<ulong>());
                var launch = new BackgroundLaunch(benchmark.Launch);
                Assert.IsTrue(Wait.Until(benchmark.IsRunning, 10000), "the run did not start");
                benchmark.Stop();
                Assert.IsTrue(launch.Join(10000), "Launch did not return after Stop");
                Assert.IsNull(launch.Failure);

                RunReport report = benchmark.LastRunReport();
                Assert.AreEqual(LaunchOutcome.Stopped, report.Outcome);
                Assert.AreEqual(-1.0f, report.Score);
                Assert.AreEqual(0, report.Status);
                Assert.AreEqual("", report.Message);
                CollectionAssert.IsEmpty(report.Workers);
                Assert.AreEqual(0, report.WorkersStarted);
                Assert.AreEqual(0, report.Rows);
                Assert.AreEqual(0, report.TotalBusyNanoseconds);
                Assert.AreEqual(0, report.MaxBusyNanoseconds);
                Assert.IsTrue(report.MeasuredOnRequestedProcessors);
                Assert.AreEqual(Native.QuarnBenchmark.InstructionSet, report.InstructionSet);
            }
        }

        // A processor number past the machine's: the worker runs unpinned, and the report says
        // so instead of passing the score off as measured where it was asked for.
        [Test]
        public void AWorkerTheSystemCouldNotPlaceIsReportedMisplaced()
        {
            RequireRunnableProcessor();
            var log = new EventLog();
            using (var benchmark = new QuarnBenchmark())
            {
                ulong beyond = (ulong)Native.QuarnBenchmark.ProcessorCount;
                benchmark.SetCallback(log.Record);
                benchmark.SetAffinity(new List<ulong> { 0, beyond });
                var launch = new BackgroundLaunch(benchmark.Launch);
                Assert.IsTrue(log.WaitForProgress(60000), "no progress event arrived");
                benchmark.Stop();
                Assert.IsTrue(launch.Join(20000), "Launch did not return after Stop");
                Assert.IsNull(launch.Failure);

                RunReport report = benchmark.LastRunReport();
                Assert.AreEqual(2, report.Workers.Count);
                Assert.AreEqual(new[] { 0UL, beyond }, report.Workers.Select(w => w.Processor).ToArray());
                Assert.IsTrue(report.Workers.All(w => w.Started));
                Assert.AreEqual(new[] { true, false }, report.Workers.Select(w => w.PlacedAsAsked).ToArray());
                Assert.AreEqual(2, report.WorkersStarted);
                Assert.AreEqual(1, report.WorkersMisplaced);
                Assert.IsFalse(report.MeasuredOnRequestedProcessors);
            }
        }

        [Test]
        public void DisposeDuringLaunchStopsTheRunAndWaitsForIt()
        {
            RequireRunnableProcessor();
            var benchmark = new QuarnBenchmark();
            benchmark.SetAffinity(new List<ulong>());
            var launch = new BackgroundLaunch(benchmark.Launch);
            Assert.IsTrue(Wait.Until(benchmark.IsRunning, 10000), "the run did not start");
            benchmark.Dispose();
            Assert.Throws<NullReferenceException>(() => benchmark.IsRunning());
            Assert.IsTrue(launch.Join(10000), "Launch did not return after Dispose");
            Assert.IsNull(launch.Failure);
            Assert.AreEqual(-1.0f, launch.Score);
        }

        [Test]
        public void NativeFailuresBecomeManagedExceptions()
        {
            Assert.AreEqual(1, Faults.Active(), "run with LD_PRELOAD set to the fault injection library");
            Faults.FailNextAllocation();
            var outOfMemory = Assert.Throws<OutOfMemoryException>(() => new QuarnBenchmark());
            StringAssert.Contains("bad_alloc", outOfMemory.Message);

            using (var benchmark = new QuarnBenchmark())
            {
                const int EAGAIN = 11;
                Faults.FailNextLock(EAGAIN);
                var failedLock = Assert.Throws<System.ComponentModel.Win32Exception>(() => benchmark.IsRunning());
                Assert.AreEqual(EAGAIN, failedLock.NativeErrorCode);
                Assert.IsNotNullOrEmpty(failedLock.Message);
                Assert.AreEqual(0, Faults.Disarm(), "the armed failure did not happen");
                Assert.IsFalse(benchmark.IsRunning(), "the object did not survive the failure");
            }
        }

        [Test]
        public void ALaunchThatFailsIsReportedFailedWithItsStatusAndMessage()
        {
            RequireRunnableProcessor();
            Assert.AreEqual(1, Faults.Active(), "run with LD_PRELOAD set to the fault injection library");
            using (var benchmark = new QuarnBenchmark())
            {
                benchmark.SetAffinity(new List<ulong> { 0 });
                // The native launch runs on a thread of the binding's own.
                Faults.FailNextAllocationAnywhere();
                var failure = Assert.Throws<OutOfMemoryException>(() => benchmark.Launch());
                Assert.AreEqual(0, Faults.Disarm(), "the armed failure did not happen");
                RunReport report = benchmark.LastRunReport();
                Assert.AreEqual(LaunchOutcome.Failed, report.Outcome);
                Assert.AreEqual(2, report.Status, "not the status of a failed allocation");
                Assert.AreEqual(failure.Message, report.Message);
                Assert.AreEqual(-1.0f, report.Score);
                Assert.IsFalse(benchmark.IsRunning());
            }
        }

        [Test]
        public void SetAffinityWithoutMemoryThrowsOutOfMemoryAndKeepsTheList()
        {
            Assert.AreEqual(1, Faults.Active(), "run with LD_PRELOAD set to the fault injection library");
            using (var benchmark = new Probe())
            {
                benchmark.SetAffinity(new List<ulong> { 3, 1 });
                Faults.FailNextAllocation();
                Assert.Throws<OutOfMemoryException>(() => benchmark.SetAffinity(new List<ulong> { 0, 1, 2 }));
                Assert.AreEqual(0, Faults.Disarm(), "the armed failure did not happen");
                CollectionAssert.AreEqual(new ulong[] { 3, 1 }, benchmark.NativeAffinity());
            }
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        private static void RegisterFreshDelegate(QuarnBenchmark benchmark, EventLog log)
        {
            // The only reference to this delegate is the one the wrapper keeps.
            benchmark.SetCallback(new BenchmarkEventCallback(log.Record));
        }

        [Test]
        public void CallbackSetToNullDuringARunKeepsTheRunsDelegateAlive()
        {
            RequireRunnableProcessor();
            var log = new EventLog();
            using (var benchmark = new QuarnBenchmark())
            {
                // With no processors the run idles until it is stopped.
                benchmark.SetAffinity(new List<ulong>());
                RegisterFreshDelegate(benchmark, log);
                var launch = new BackgroundLaunch(benchmark.Launch);
                Assert.IsTrue(Wait.Until(benchmark.IsRunning, 10000), "the run did not start");
                benchmark.SetCallback(null);
                CollectEverything();
                // The report comes after Stop, through the delegate the run began with: a
                // collected one would take the process down here.
                benchmark.Stop();
                Assert.IsTrue(launch.Join(10000), "Launch did not return after Stop");
                Assert.IsNull(launch.Failure);
                Assert.AreEqual(-1.0f, launch.Score);
                var lines = log.Snapshot().Where(e => e.Type == QuarnBenchmark.LOG_MESSAGE).Select(e => e.Param2).ToList();
                CollectionAssert.AreEqual(new[] { "Total: 0", "Min: 99999", "Max: 0" }, lines.Take(3).ToList());

                // The next run has no callback.
                int before = log.Snapshot().Count;
                launch = new BackgroundLaunch(benchmark.Launch);
                Assert.IsTrue(Wait.Until(benchmark.IsRunning, 10000), "the second run did not start");
                benchmark.Stop();
                Assert.IsTrue(launch.Join(10000), "the second Launch did not return after Stop");
                Assert.AreEqual(before, log.Snapshot().Count, "a run without a callback sent events");
            }
        }

        [Test]
        public void ASecondLaunchDuringARunIsRefusedAndLeavesTheRunAlone()
        {
            RequireRunnableProcessor();
            var handler = new ThrowingHandler { ThrowOnType = QuarnBenchmark.LOG_MESSAGE };
            using (var benchmark = new QuarnBenchmark())
            {
                benchmark.SetCallback(handler.Handle);
                benchmark.SetAffinity(new List<ulong>());
                var launch = new BackgroundLaunch(benchmark.Launch);
                Assert.IsTrue(Wait.Until(benchmark.IsRunning, 10000), "the run did not start");
                Assert.AreEqual(-1.0f, benchmark.Launch());
                RunReport refused = benchmark.LastRunReport();
                Assert.AreEqual(LaunchOutcome.RefusedRunInProgress, refused.Outcome);
                Assert.AreEqual(-1.0f, refused.Score);
                CollectionAssert.IsEmpty(refused.Workers);
                Assert.IsTrue(benchmark.IsRunning(), "the refused Launch ended the run");
                CollectionAssert.IsEmpty(handler.Log.Snapshot(), "the refused Launch sent events");
                benchmark.Stop();
                Assert.IsTrue(launch.Join(10000), "Launch did not return after Stop");
                Assert.IsInstanceOf<HandlerFailure>(launch.Failure, "the run's Launch lost its delegate's failure");
                // The run, stopped by the binding when its delegate threw, has now ended last.
                Assert.AreEqual(LaunchOutcome.Stopped, benchmark.LastRunReport().Outcome);
            }
        }

        private static List<ulong> FirstProcessors(int most)
        {
            int count = Math.Min(most, Native.QuarnBenchmark.ProcessorCount);
            return Enumerable.Range(0, count).Select(i => (ulong)i).ToList();
        }

        // The exception a host delegate threw comes out of Launch itself, once the run is over,
        // and the object runs normally afterwards.
        private static void ExpectHandlerFailure(BackgroundLaunch launch, ThrowingHandler handler)
        {
            Assert.IsTrue(launch.Join(60000), "Launch did not return after the delegate threw");
            var thrown = handler.Thrown();
            Assert.AreEqual(1, thrown.Count, "the delegate was called again in the run it failed");
            Assert.AreSame(thrown[0], launch.Failure, "Launch did not throw the delegate's exception");
            StringAssert.Contains("ThrowingHandler.Fail", launch.Failure.StackTrace,
                                  "the exception lost the stack trace of the throw");
            Assert.AreEqual(1, handler.Log.Snapshot().Count, "events reached the delegate after it threw");
        }

        private static void LaterRunGivesAScore(QuarnBenchmark benchmark, ThrowingHandler handler)
        {
            Assert.IsFalse(benchmark.IsRunning());
            handler.ThrowOnType = -1;
            int before = handler.Log.Snapshot().Count;
            benchmark.SetAffinity(FirstProcessors(4));
            float score = benchmark.Launch();
            Assert.That(score > 0.0f && !float.IsInfinity(score), "a later Launch gave " + score);
            var events = handler.Log.Snapshot().Skip(before).ToList();
            Assert.AreEqual(481, events.Count(e => e.Type == QuarnBenchmark.PROGRESS_EVENT),
                            "the later run did not send one event per row and the final 100");
            Assert.IsTrue(events.Any(e => e.Type == QuarnBenchmark.LOG_MESSAGE), "the later run sent no report");
        }

        // Thrown on a worker thread, where nothing but the binding stands between the exception
        // and the end of the process.
        [Test, Category("FullRun")]
        public void ADelegateThrowingAtAProgressEventStopsTheRunAndFailsLaunch()
        {
            RequireRunnableProcessor();
            var handler = new ThrowingHandler { ThrowOnType = QuarnBenchmark.PROGRESS_EVENT };
            using (var benchmark = new Probe())
            {
                benchmark.SetCallback(handler.Handle);
                benchmark.SetAffinity(FirstProcessors(2));
                RowOwners.Record(benchmark);
                int launchThread = -1;
                var launch = new BackgroundLaunch(() => { launchThread = Thread.CurrentThread.ManagedThreadId; return benchmark.Launch(); });
                ExpectHandlerFailure(launch, handler);
                Assert.AreNotEqual(launchThread, handler.Log.Snapshot()[0].Thread,
                                   "a worker's event reached the delegate on the thread inside Launch");
                Assert.Less(RowOwners.RenderedRows(benchmark), 480, "the run was not stopped when the delegate threw");
                LaterRunGivesAScore(benchmark, handler);
            }
        }

        // Thrown on the thread inside Launch, at the first line of the report of a run that was
        // stopped; more lines follow it.
        [Test, Category("FullRun")]
        public void ADelegateThrowingAtALogMessageFailsLaunch()
        {
            RequireRunnableProcessor();
            var handler = new ThrowingHandler { ThrowOnType = QuarnBenchmark.LOG_MESSAGE };
            using (var benchmark = new QuarnBenchmark())
            {
                benchmark.SetCallback(handler.Handle);
                benchmark.SetAffinity(new List<ulong>());
                int launchThread = -1;
                var launch = new BackgroundLaunch(() => { launchThread = Thread.CurrentThread.ManagedThreadId; return benchmark.Launch(); });
                Assert.IsTrue(Wait.Until(benchmark.IsRunning, 10000), "the run did not start");
                benchmark.Stop();
                ExpectHandlerFailure(launch, handler);
                var first = handler.Log.Snapshot()[0];
                Assert.AreEqual(launchThread, first.Thread);
                Assert.AreEqual("Total: 0", first.Param2);
                LaterRunGivesAScore(benchmark, handler);
            }
        }

        // Renders the whole picture: left out of unoptimised builds, where it takes minutes.
        [Test, Category("FullRun")]
        public void ACompleteRunOnAFewProcessors()
        {
            RequireRunnableProcessor();
            int count = Math.Min(4, Native.QuarnBenchmark.ProcessorCount);
            var processors = Enumerable.Range(0, count).Select(i => (ulong)(count - 1 - i)).ToList();
            var log = new EventLog();
            using (var benchmark = new QuarnBenchmark())
            {
                benchmark.SetCallback(log.Record);
                benchmark.SetAffinity(processors);
                int launchThread = -1;
                float score = float.NaN;
                var launch = new BackgroundLaunch(() => { launchThread = Thread.CurrentThread.ManagedThreadId; return score = benchmark.Launch(); });
                Assert.IsTrue(launch.Join(600000), "the run did not end");
                Assert.IsNull(launch.Failure);
                Assert.IsFalse(benchmark.IsRunning());
                Assert.That(score > 0.0f && !float.IsInfinity(score), "score " + score);

                // Workers' progress on the workers' threads, then the report and the final 100 %
                // from Launch on the thread inside it; where the workers ran the run report tells.
                var events = log.Snapshot();
                var workerProgress = events.TakeWhile(e => e.Type == QuarnBenchmark.PROGRESS_EVENT).ToList();
                var report = events.Skip(workerProgress.Count).TakeWhile(e => e.Type == QuarnBenchmark.LOG_MESSAGE).ToList();
                var rest = events.Skip(workerProgress.Count + report.Count).ToList();
                Assert.AreEqual(480, workerProgress.Count, "one progress event per row");
                Assert.IsTrue(workerProgress.All(e => e.Param2 == null && e.Param1 >= 0 && e.Param1 <= 100));
                CollectionAssert.IsOrdered(workerProgress.Select(e => e.Param1).ToList(), "progress went back");
                Assert.AreEqual(100, workerProgress.Last().Param1);
                Assert.IsTrue(workerProgress.All(e => e.Thread != launchThread),
                              "a worker's event reached the delegate on the thread inside Launch");
                Assert.AreEqual(1, rest.Count, "events after the report");
                Assert.AreEqual(QuarnBenchmark.PROGRESS_EVENT, rest[0].Type);
                Assert.AreEqual(100, rest[0].Param1);
                Assert.IsNull(rest[0].Param2);
                Assert.AreEqual(launchThread, rest[0].Thread);

                var lines = report.Select(e => e.Param2).ToList();
                Assert.IsTrue(report.All(e => e.Param1 == 0 && e.Thread == launchThread));
                Assert.AreEqual(count + 4, lines.Count, string.Join("\n", lines));
                for (int i = 0; i < count; ++i) StringAssert.StartsWith("Thread " + i + " seconds ", lines[i]);
                int rows = lines.Take(count).Sum(line => int.Parse(line.Substring(line.LastIndexOf(' ') + 1)));
                Assert.AreEqual(480, rows, "the report does not account for every row");
                StringAssert.StartsWith("Total: ", lines[count]);
                StringAssert.StartsWith("Mean: ", lines[count + 3]);

                // The run report has the same figures in full precision.
                RunReport run = benchmark.LastRunReport();
                Assert.AreEqual(LaunchOutcome.Completed, run.Outcome);
                Assert.AreEqual(score, run.Score);
                Assert.AreEqual(0, run.Status);
                Assert.AreEqual(Native.QuarnBenchmark.InstructionSet, run.InstructionSet);
                Assert.AreEqual(processors, run.Workers.Select(w => w.Processor).ToList());
                for (int i = 0; i < count; ++i)
                {
                    WorkerReport worker = run.Workers[i];
                    Assert.IsTrue(worker.Started && worker.PlacedAsAsked, "worker " + i);
                    Assert.AreEqual(0, worker.Group, "worker " + i);
                    Assert.AreEqual(worker.Processor, worker.IndexInGroup, "worker " + i);
                    Assert.Greater(worker.BusyNanoseconds, 0, "worker " + i + " was never busy");
                    Assert.AreEqual(long.Parse(lines[i].Substring(lines[i].LastIndexOf(' ') + 1)), worker.Rows,
                                    "worker " + i + " rows differ from its report line");
                }
                Assert.AreEqual(480, run.Workers.Sum(w => w.Rows));
                Assert.AreEqual(480, run.Rows);
                Assert.AreEqual(count, run.WorkersStarted);
                Assert.AreEqual(0, run.WorkersMisplaced);
                Assert.IsTrue(run.MeasuredOnRequestedProcessors);
                Assert.AreEqual(run.Workers.Sum(w => w.BusyNanoseconds), run.TotalBusyNanoseconds);
                Assert.AreEqual(run.Workers.Min(w => w.BusyNanoseconds), run.MinBusyNanoseconds);
                Assert.AreEqual(run.Workers.Max(w => w.BusyNanoseconds), run.MaxBusyNanoseconds);

                Assert.AreEqual(640, benchmark.Width());
                Assert.AreEqual(480, benchmark.Height());
                Assert.AreNotEqual(IntPtr.Zero, benchmark.Ptr());
                var picture = new byte[640 * 480 * 3];
                Marshal.Copy(benchmark.Ptr(), picture, 0, picture.Length);
                string expected = Environment.GetEnvironmentVariable("QUARN_REFERENCE_PICTURE_SHA256");
                Assert.IsNotNullOrEmpty(expected, "QUARN_REFERENCE_PICTURE_SHA256 is not set");
                using (var sha = System.Security.Cryptography.SHA256.Create())
                {
                    string actual = string.Concat(sha.ComputeHash(picture).Select(b => b.ToString("x2")));
                    Assert.AreEqual(expected, actual, "the picture read through Ptr is not the reference picture");
                }

                // The library's verdict agrees, and one changed byte makes row 200 wrong.
                Assert.AreEqual(expected, Native.QuarnBenchmark.ReferenceSha256);
                PictureVerdict verdict = benchmark.VerifyPicture();
                Assert.IsTrue(verdict.Verified);
                Assert.IsTrue(verdict.SizeMatches);
                Assert.AreEqual(0, verdict.WrongRows.Count);
                Assert.AreEqual(-1, verdict.FirstWrongRow);
                Assert.AreEqual(expected, verdict.Sha256);
                IntPtr pixel = benchmark.Ptr() + 200 * 640 * 3 + 17;
                Marshal.WriteByte(pixel, (byte)(Marshal.ReadByte(pixel) ^ 1));
                verdict = benchmark.VerifyPicture();
                Assert.IsFalse(verdict.Verified);
                CollectionAssert.AreEqual(new long[] { 200 }, verdict.WrongRows);
                Assert.AreEqual(200, verdict.FirstWrongRow);
                CollectionAssert.IsEmpty(verdict.NotRenderedRows);

                // A run stopped after a few rows: the rows it did not render still hold the last
                // run's picture, and are reported as not rendered, not as right (nor wrong).
                benchmark.SetCallback(null);
                benchmark.SetAffinity(new List<ulong> { processors[0] });
                var stopped = new BackgroundLaunch(benchmark.Launch);
                Assert.IsTrue(Wait.Until(benchmark.IsRunning, 10000), "the second run did not start");
                Thread.Sleep(200);
                benchmark.Stop();
                Assert.IsTrue(stopped.Join(60000), "the second run did not end");
                long rendered = benchmark.LastRunReport().Rows;
                verdict = benchmark.VerifyPicture();
                Assert.IsFalse(verdict.Verified, "a stopped run's picture was verified");
                Assert.AreEqual(480 - rendered, verdict.NotRenderedRows.Count,
                                "the rows the stopped run did not render (it rendered " + rendered + ")");
                CollectionAssert.IsEmpty(verdict.WrongRows, "rows the stopped run rendered came out wrong");
                Assert.AreEqual(-1, verdict.FirstWrongRow);
            }
        }


        // Environment.Exit inside the delegate ends the process with its code at every kind of
        // event, and so does one on the main thread while workers are inside a slow delegate: no
        // thread of the library or of Launch keeps the runtime from exiting.
        [Test, Category("FullRun")]
        public void ExitInsideTheDelegateEndsTheProcessWithItsCode()
        {
            RequireRunnableProcessor();
            foreach (string kind in new[] { "progress", "log", "final", "main" })
            {
                var start = new System.Diagnostics.ProcessStartInfo("mono", "QuarnExitHost.exe " + kind)
                {
                    UseShellExecute = false,
                    WorkingDirectory = AppDomain.CurrentDomain.BaseDirectory
                };
                using (var host = System.Diagnostics.Process.Start(start))
                {
                    bool ended = host.WaitForExit(120000);
                    if (!ended) host.Kill();
                    Assert.IsTrue(ended, "Environment.Exit at a " + kind + " event did not end the process");
                    Assert.AreEqual(7, host.ExitCode, "the exit code at a " + kind + " event");
                }
            }
        }

        // After Dispose has returned no event reaches the delegate: from another thread it waits
        // for the run's Launch, from inside the delegate it drops the rest of the run's events.
        [Test]
        public void NoEventReachesTheDelegateAfterDisposeHasReturned()
        {
            RequireRunnableProcessor();
            foreach (bool fromTheDelegate in new[] { false, true })
            {
                int disposed = 0;
                int eventsAfter = 0;
                QuarnBenchmark benchmark = new QuarnBenchmark();
                benchmark.SetCallback((type, param1, param2) =>
                {
                    if (Volatile.Read(ref disposed) != 0) Interlocked.Increment(ref eventsAfter);
                    if (fromTheDelegate && type == QuarnBenchmark.PROGRESS_EVENT && disposed == 0)
                    {
                        benchmark.Dispose();
                        Volatile.Write(ref disposed, 1);
                    }
                });
                benchmark.SetAffinity(FirstProcessors(4));
                var launch = new BackgroundLaunch(benchmark.Launch);
                if (!fromTheDelegate)
                {
                    Assert.IsTrue(Wait.Until(benchmark.IsRunning, 10000), "the run did not start");
                    Thread.Sleep(200);
                    benchmark.Dispose();
                    Volatile.Write(ref disposed, 1);
                }
                Assert.IsTrue(launch.Join(60000), "Launch did not return after Dispose");
                Assert.IsNull(launch.Failure);
                Assert.AreEqual(-1.0f, launch.Score);
                Assert.AreEqual(0, eventsAfter, "events after Dispose " + (fromTheDelegate ? "inside the delegate" : "from another thread"));
            }
        }

        // A delegate that throws at Launch's own final 100 % event: Launch throws, and the report
        // agrees that the run was stopped, with every row rendered.
        [Test, Category("FullRun")]
        public void ADelegateThrowingAtTheFinalEventIsReportedStoppedWithEveryRow()
        {
            RequireRunnableProcessor();
            bool reportSeen = false;
            var thrown = new HandlerFailure("at the final event");
            using (var benchmark = new QuarnBenchmark())
            {
                benchmark.SetCallback((type, param1, param2) =>
                {
                    if (type == QuarnBenchmark.LOG_MESSAGE) reportSeen = true;
                    if (type == QuarnBenchmark.PROGRESS_EVENT && reportSeen) throw thrown;
                });
                benchmark.SetAffinity(FirstProcessors(4));
                Assert.AreSame(thrown, Assert.Throws<HandlerFailure>(() => benchmark.Launch()));
                RunReport report = benchmark.LastRunReport();
                Assert.AreEqual(LaunchOutcome.Stopped, report.Outcome);
                Assert.AreEqual(-1.0f, report.Score);
                Assert.AreEqual(480, report.Rows, "the rows rendered before the delegate threw");
                Assert.IsTrue(benchmark.VerifyPicture().Verified, "every row was rendered correctly");
            }
        }

        // The Parts' delivery: 480 progress events, one per row, each on the worker thread that
        // finished the row and never two at once, then the report and the final 100 on the
        // thread inside Launch. The delegate's time counts in the workers' busy time: with 10 ms
        // per event the slowest worker was busy at least 4.8 s / workers.
        [Test, Category("FullRun")]
        public void ASlowDelegateGets480WorkerEventsAndItsTimeShowsInTheScore()
        {
            RequireRunnableProcessor();
            const int DelegateMilliseconds = 10;
            List<ulong> processors = FirstProcessors(4);
            var log = new EventLog();
            int inside = 0;
            bool overlapped = false;
            using (var benchmark = new Probe())
            {
                RowOwners.NoPause(benchmark);
                benchmark.SetAffinity(processors);
                int launchThread = Thread.CurrentThread.ManagedThreadId;
                benchmark.SetCallback((type, param1, param2) =>
                {
                    if (Interlocked.Increment(ref inside) != 1) overlapped = true;
                    log.Record(type, param1, param2);
                    if (type == QuarnBenchmark.PROGRESS_EVENT && Thread.CurrentThread.ManagedThreadId != launchThread)
                        Thread.Sleep(DelegateMilliseconds);
                    Interlocked.Decrement(ref inside);
                });
                float score = benchmark.Launch();
                Assert.Greater(score, 0.0f);
                Assert.IsFalse(overlapped, "the delegate was entered twice at once");
                var events = log.Snapshot();
                var workerEvents = events.Where(e => e.Thread != launchThread).ToList();
                Assert.AreEqual(480, workerEvents.Count, "worker events");
                Assert.IsTrue(workerEvents.All(e => e.Type == QuarnBenchmark.PROGRESS_EVENT));
                CollectionAssert.IsOrdered(workerEvents.Select(e => e.Param1).ToList(), "progress went back");
                Assert.AreEqual(100, workerEvents.Last().Param1);
                Assert.AreEqual(events.Count - workerEvents.Count, processors.Count + 4 + 1, "the report and the final 100");
                Assert.AreEqual(QuarnBenchmark.PROGRESS_EVENT, events.Last().Type);
                Assert.AreEqual(100, events.Last().Param1);
                Assert.AreEqual(launchThread, events.Last().Thread);

                RunReport report = benchmark.LastRunReport();
                double leastSlowest = 480 * DelegateMilliseconds * 1e6 / processors.Count;
                Assert.GreaterOrEqual(report.TotalBusyNanoseconds, 480L * DelegateMilliseconds * 1000000L,
                                      "the delegate's time is missing from busy time");
                Assert.GreaterOrEqual((double)report.MaxBusyNanoseconds, leastSlowest);
                Assert.LessOrEqual(score, 0.125 * 640 * 480 * 4 / (leastSlowest / 1e9),
                                   "the delegate's time does not show in the score");
            }
        }

        // SetCallback during a run: the run's progress and report go to the delegate it began
        // with, only its final 100 to the one registered meanwhile.
        [Test, Category("FullRun")]
        public void SetCallbackDuringARunTakesOnlyTheFinalEvent()
        {
            RequireRunnableProcessor();
            var first = new EventLog();
            var second = new EventLog();
            using (var benchmark = new Probe())
            {
                RowOwners.NoPause(benchmark);
                benchmark.SetAffinity(FirstProcessors(2));
                var swapped = new ManualResetEvent(false);
                benchmark.SetCallback((type, param1, param2) => { first.Record(type, param1, param2); swapped.WaitOne(); });
                var launch = new BackgroundLaunch(benchmark.Launch);
                Assert.IsTrue(first.WaitForProgress(60000), "no progress event arrived");
                benchmark.SetCallback(second.Record);
                swapped.Set();
                Assert.IsTrue(launch.Join(120000), "Launch did not return");
                Assert.IsNull(launch.Failure);
                Assert.Greater(launch.Score, 0.0f);
                var old = first.Snapshot();
                Assert.AreEqual(480, old.Count(e => e.Type == QuarnBenchmark.PROGRESS_EVENT), "the run's own delegate lost progress");
                Assert.AreEqual(2 + 4, old.Count(e => e.Type == QuarnBenchmark.LOG_MESSAGE), "the run's own delegate lost the report");
                var later = second.Snapshot();
                Assert.AreEqual(1, later.Count, "the delegate registered during the run got more than the final event");
                Assert.AreEqual(QuarnBenchmark.PROGRESS_EVENT, later[0].Type);
                Assert.AreEqual(100, later[0].Param1);
            }
        }

        // Dispose from another thread at any moment of Launch, also while it is still getting the
        // run ready (when a single stop would be forgotten), ends the run: with the empty
        // processor list of a new object nothing else ever would.
        [Test]
        public void DisposeInAnyPhaseOfLaunchEndsTheRun()
        {
            RequireRunnableProcessor();
            var delays = new[] { 0, 0, 0, 1, 2, 5, 10, 20, 50 };
            foreach (int delay in delays)
            {
                for (int round = 0; round < 5; ++round)
                {
                    var benchmark = new QuarnBenchmark();
                    var started = new ManualResetEvent(false);
                    var launch = new BackgroundLaunch(() => { started.Set(); return benchmark.Launch(); });
                    started.WaitOne();
                    if (delay > 0) Thread.Sleep(delay);
                    var dispose = new Thread(benchmark.Dispose);
                    dispose.Start();
                    Assert.IsTrue(dispose.Join(20000), "Dispose hung " + delay + " ms into Launch");
                    Assert.IsTrue(launch.Join(20000), "Launch did not end after Dispose " + delay + " ms into it");
                    if (launch.Failure != null) Assert.IsInstanceOf<NullReferenceException>(launch.Failure, "disposed before Launch began");
                    else Assert.AreEqual(-1.0f, launch.Score);
                }
            }
        }

        // Thread.Interrupt and Thread.Abort of the thread inside Launch: Launch stops the run,
        // waits for it, and only then lets the exception out; the run is reported stopped.
        [Test]
        public void InterruptOrAbortOfTheLaunchThreadStopsTheRunFirst()
        {
            RequireRunnableProcessor();
            foreach (bool abort in new[] { false, true })
            {
                foreach (bool processors in new[] { false, true })
                {
                    string what = (abort ? "Abort" : "Interrupt") + (processors ? " with a processor" : " with no processors");
                    using (var benchmark = new Probe())
                    {
                        RowOwners.Record(benchmark);
                        benchmark.SetAffinity(processors ? FirstProcessors(1) : new List<ulong>());
                        Exception thrown = null;
                        bool runningAfter = true;
                        var thread = new Thread(() =>
                        {
                            try
                            {
                                benchmark.Launch();
                            }
                            catch (ThreadAbortException e)
                            {
                                thrown = e;
                                runningAfter = benchmark.IsRunning();
                                Thread.ResetAbort();
                            }
                            catch (Exception e)
                            {
                                thrown = e;
                                runningAfter = benchmark.IsRunning();
                            }
                        });
                        thread.IsBackground = true;
                        thread.Start();
                        Assert.IsTrue(Wait.Until(benchmark.IsRunning, 10000), what + ": the run did not start");
                        Thread.Sleep(100);
                        if (abort) thread.Abort(); else thread.Interrupt();
                        Assert.IsTrue(thread.Join(20000), what + ": Launch did not leave");
                        Assert.IsInstanceOf(abort ? typeof(ThreadAbortException) : typeof(ThreadInterruptedException), thrown, what);
                        Assert.IsFalse(runningAfter, what + ": the run was still going when Launch left");
                        RunReport report = benchmark.LastRunReport();
                        Assert.AreEqual(LaunchOutcome.Stopped, report.Outcome, what);
                        Assert.Less(report.Rows, 480, what + ": the run went on to its end");
                    }
                }
            }
        }

        // The system refusing the worker threads of some processors: Launch gives -1.0 and no
        // exception, a log line names the processors, and the report says Failed.
        [Test]
        public void WorkersThatCannotStartGiveMinusOneAndALineNamingTheirProcessors()
        {
            RequireRunnableProcessor();
            Assert.AreEqual(1, Faults.Active(), "run with LD_PRELOAD set to the fault injection library");
            var log = new EventLog();
            using (var benchmark = new QuarnBenchmark())
            {
                List<ulong> processors = FirstProcessors(2);
                benchmark.SetCallback(log.Record);
                benchmark.SetAffinity(processors);
                Faults.FailThreadCreations(processors.Count);
                float score = benchmark.Launch();
                Assert.AreEqual(0, Faults.Disarm(), "the armed failures did not happen");
                Assert.AreEqual(-1.0f, score);
                var lines = log.Snapshot().Where(e => e.Type == QuarnBenchmark.LOG_MESSAGE).Select(e => e.Param2).ToList();
                string expected = "Worker threads could not be started on processors " + string.Join(", ", processors);
                Assert.IsTrue(lines.Any(line => line.StartsWith(expected)), "no line naming the processors:\n" + string.Join("\n", lines));
                RunReport report = benchmark.LastRunReport();
                Assert.AreEqual(LaunchOutcome.Failed, report.Outcome);
                Assert.AreEqual(3, report.Status);
                StringAssert.Contains("could not be started", report.Message);
                Assert.IsTrue(report.Workers.All(w => !w.Started));
                Assert.IsFalse(benchmark.IsRunning());
            }
        }

        [Test]
        public void SceneVariantStartsAtZeroAndKeepsWhatIsSet()
        {
            using (var benchmark = new QuarnBenchmark())
            {
                Assert.AreEqual(0UL, benchmark.SceneVariant);
                foreach (ulong variant in new[] { ulong.MaxValue, 1UL, 0UL })
                {
                    benchmark.SceneVariant = variant;
                    Assert.AreEqual(variant, benchmark.SceneVariant);
                }
            }
        }

        // A variant's picture is another picture: the library's verdict does not take it, and
        // the run's report names the variant in its last line.
        [Test, Category("FullRun")]
        public void AVariantRendersAnotherPictureAndItsReportNamesIt()
        {
            using (var benchmark = new QuarnBenchmark())
            {
                var lines = new List<string>();
                benchmark.SetCallback((type, param1, param2) =>
                {
                    if (type == QuarnBenchmark.LOG_MESSAGE) lock (lines) lines.Add(param2);
                });
                benchmark.SetAffinity(FirstProcessors(4));
                benchmark.SceneVariant = 5;
                Assert.Greater(benchmark.Launch(), 0.0f);
                Assert.AreEqual("Scene variant: 5", lines.Last());
                PictureVerdict verdict = benchmark.VerifyPicture();
                Assert.IsFalse(verdict.Verified, "a variant's picture passed for the fixed one");
                Assert.Greater(verdict.WrongRows.Count, 0);
            }
        }

        [Test]
        public void APictureBeforeTheFirstRunIsNotVerified()
        {
            using (var benchmark = new QuarnBenchmark())
            {
                PictureVerdict verdict = benchmark.VerifyPicture();
                Assert.IsFalse(verdict.Verified);
                Assert.AreEqual(0, verdict.Width);
                Assert.AreEqual(0, verdict.WrongRows.Count);
                Assert.AreEqual(-1, verdict.FirstWrongRow);
            }
        }
    }
}
