using System;
using System.Collections.Generic;
using System.ComponentModel;
using System.Runtime.InteropServices;

namespace Quarn.Native
{
    /// <summary>
    /// The native ray-tracing benchmark class, reached through the library's C interface
    /// (libquarn.so, libquarn.dll). Holds no state: the native object is the IntPtr each call takes.
    /// </summary>
    public struct QuarnBenchmark : INativeBenchmark
    {
        private const string Library = "libquarn";

        /// <summary>The most processor groups the library addresses (QUARN_MAX_PROCESSOR_GROUPS).</summary>
        public const uint MaxProcessorGroups = 4;

        // Status values of the C interface.
        private const int Ok = 0;
        private const int ErrorInvalidArgument = 1;
        private const int ErrorOutOfMemory = 2;
        private const int ErrorSystem = 3;

        /// <summary>Creates a native object with the default settings, noting which rows each
        /// run renders (VerifyPicture tells the rows a stopped run left out).</summary>
        public IntPtr Create()
        {
            IntPtr handle;
            Check(quarn_create(out handle));
            int status = quarn_set_row_owner_recording(handle, 1);
            if (status != Ok)
            {
                quarn_destroy(handle);
                Check(status);
            }
            return handle;
        }

        /// <summary>Destroys a native object, stopping its run and waiting for every call on it.</summary>
        public void Destroy(IntPtr instance) { quarn_destroy(instance); }

        /// <summary>Registers a native event handler (a quarn_event_handler; IntPtr.Zero: none)
        /// for later runs.</summary>
        public void SetCallback(IntPtr instance, IntPtr callback)
        {
            Check(quarn_set_event_handler(instance, callback, IntPtr.Zero));
        }

        /// <summary>Copies the processor numbers for the next run, in order.</summary>
        public void SetAffinity(IntPtr instance, ulong[] affinityMasks)
        {
            Check(quarn_set_affinity(instance, affinityMasks, (UIntPtr)affinityMasks.Length));
        }

        /// <summary>The processor list the next run will use, as the native object holds it.</summary>
        public ulong[] GetAffinity(IntPtr instance)
        {
            UIntPtr count;
            Check(quarn_get_affinity(instance, null, UIntPtr.Zero, out count));
            var list = new ulong[(int)count];
            Check(quarn_get_affinity(instance, list, (UIntPtr)list.Length, out count));
            return list;
        }

        /// <summary>Sets the scene variant of later runs (0: the fixed scene).</summary>
        public void SetSceneVariant(IntPtr instance, ulong variant)
        {
            Check(quarn_set_scene_variant(instance, variant));
        }

        /// <summary>The scene variant later runs render.</summary>
        public ulong GetSceneVariant(IntPtr instance)
        {
            ulong variant;
            Check(quarn_get_scene_variant(instance, out variant));
            return variant;
        }

        /// <summary>True while the workers of a run are active.</summary>
        public bool IsRunning(IntPtr instance)
        {
            int running;
            Check(quarn_is_running(instance, out running));
            return running != 0;
        }

        /// <summary>Runs the benchmark on the calling thread until the run is over; returns the
        /// score, or -1.0 for a run that was refused or stopped.</summary>
        public float Launch(IntPtr instance)
        {
            float score;
            Check(quarn_launch(instance, out score));
            return score;
        }

        /// <summary>Asks a run in progress to end early; returns at once.</summary>
        public void Stop(IntPtr instance) { Check(quarn_stop(instance)); }

        /// <summary>Width of the picture in pixels; 0 before the first run.</summary>
        public ulong Width(IntPtr instance) { return quarn_get_image_width(instance); }

        /// <summary>Height of the picture in pixels; 0 before the first run.</summary>
        public ulong Height(IntPtr instance) { return quarn_get_image_height(instance); }

        /// <summary>The first byte of the picture's top row; IntPtr.Zero before the first run.</summary>
        public IntPtr Ptr(IntPtr instance) { return quarn_get_image_ptr(instance); }

        /// <summary>The library's verdict on the picture of the object's last run.</summary>
        public PictureVerdict VerifyPicture(IntPtr instance)
        {
            var verdict = new NativeVerdict { size = (UIntPtr)Marshal.SizeOf(typeof(NativeVerdict)) };
            var rows = new ulong[(int)Math.Min(quarn_get_image_height(instance), int.MaxValue)];
            Check(quarn_verify_picture(instance, ref verdict, rows, (UIntPtr)rows.Length));
            // Rows the last run did not render (a stopped run) hold what an earlier run left
            // there: they are not verified, whatever they hold.
            var notRendered = new List<long>();
            if (verdict.sizeMatches != 0)
            {
                for (ulong row = 0; row < verdict.height; ++row)
                {
                    if (quarn_get_row_owner(instance, row) < 0) notRendered.Add((long)row);
                }
            }
            var wrong = new List<long>();
            for (int i = 0; i < (int)Math.Min(verdict.wrongRows, (ulong)rows.Length); ++i)
            {
                if (notRendered.BinarySearch((long)rows[i]) < 0) wrong.Add((long)rows[i]);
            }
            return new PictureVerdict(verdict.verified != 0 && notRendered.Count == 0, verdict.sizeMatches != 0,
                                      (long)verdict.width, (long)verdict.height, wrong.Count > 0 ? wrong[0] : -1,
                                      AsciiUntilNul(verdict.sha256), wrong.AsReadOnly(), notRendered.AsReadOnly());
        }

        /// <summary>The SHA-256 of the benchmark's correct picture, lower-case hex.</summary>
        public static string ReferenceSha256 { get { return Marshal.PtrToStringAnsi(quarn_get_reference_sha256()); } }

        // quarn_picture_verdict, field by field.
        [StructLayout(LayoutKind.Sequential)]
        private struct NativeVerdict
        {
            public UIntPtr size;
            public int verified;
            public int sizeMatches;
            public ulong width;
            public ulong height;
            public ulong wrongRows;
            public long firstWrongRow;
            [MarshalAs(UnmanagedType.ByValArray, SizeConst = 65)] public byte[] sha256;
        }

        /// <summary>The object's last Launch that has ended, with every worker.</summary>
        public RunReport LastRunReport(IntPtr instance)
        {
            var report = new NativeRunReport { size = (UIntPtr)Marshal.SizeOf(typeof(NativeRunReport)), message = new byte[256] };
            var workers = new NativeWorkerReport[0];
            // A launch that ends between the two calls may have more workers than the first
            // call counted: ask again until the copy holds them all.
            while (true)
            {
                Check(quarn_get_run_report(instance, ref report, workers,
                                           (UIntPtr)Marshal.SizeOf(typeof(NativeWorkerReport)),
                                           (UIntPtr)workers.Length));
                if (report.workers <= (ulong)workers.Length) break;
                workers = new NativeWorkerReport[checked((int)report.workers)];
            }
            var list = new WorkerReport[(int)report.workers];
            for (int i = 0; i < list.Length; ++i)
            {
                NativeWorkerReport w = workers[i];
                list[i] = new WorkerReport(w.processor, unchecked((int)w.group), w.indexInGroup, w.busyNs,
                                           w.rows, w.started != 0, w.placedAsAsked != 0);
            }
            return new RunReport((LaunchOutcome)report.outcome, report.status, report.systemError,
                                 report.score, AsciiUntilNul(report.message),
                                 Marshal.PtrToStringAnsi(report.instructionSet), Array.AsReadOnly(list),
                                 (long)report.workersStarted, (long)report.workersMisplaced,
                                 report.totalBusyNs, report.minBusyNs, report.maxBusyNs,
                                 (long)report.rows);
        }

        private static string AsciiUntilNul(byte[] text)
        {
            int end = Array.IndexOf(text, (byte)0);
            return System.Text.Encoding.ASCII.GetString(text, 0, end < 0 ? text.Length : end);
        }

        // quarn_worker_report, field by field.
        [StructLayout(LayoutKind.Sequential)]
        private struct NativeWorkerReport
        {
            public ulong processor;
            public ulong indexInGroup;
            public long busyNs;
            public long rows;
            public uint group;
            public int started;
            public int placedAsAsked;
            public int rowsOffProcessor;
        }

        // quarn_run_report, field by field; the enums of the C interface are ints.
        [StructLayout(LayoutKind.Sequential)]
        private struct NativeRunReport
        {
            public UIntPtr size;
            public int outcome;
            public int status;
            public int systemError;
            public float score;
            public ulong workers;
            public ulong workersStarted;
            public ulong workersMisplaced;
            public long totalBusyNs;
            public long minBusyNs;
            public long maxBusyNs;
            public ulong rows;
            public IntPtr instructionSet;
            [MarshalAs(UnmanagedType.ByValArray, SizeConst = 256)] public byte[] message;
        }

        /// <summary>The library's version, "major.minor.patch".</summary>
        public static string Version { get { return Marshal.PtrToStringAnsi(quarn_get_version()); } }

        /// <summary>The processor vendor the library was built to run on: Launch refuses to
        /// run on another.</summary>
        public static string ExpectedVendor { get { return Marshal.PtrToStringAnsi(quarn_get_expected_vendor()); } }
        /// <summary>The processor vendor of this machine.</summary>
        public static string CpuVendor { get { return Marshal.PtrToStringAnsi(quarn_get_cpu_vendor()); } }

        /// <summary>The instruction-set form the tracer renders with in this process ("scalar",
        /// or on x86-64 "sse2", "avx2" or "avx512", on aarch64 "neon"; the environment variable
        /// QUARN_ISA can force a supported one). Every form renders the same picture; scores of different forms are not
        /// comparable.</summary>
        public static string InstructionSet { get { return Marshal.PtrToStringAnsi(quarn_get_instruction_set()); } }

        /// <summary>The instruction-set forms this library was built with, the reference "scalar"
        /// first, then the vector forms from the narrowest to the widest.</summary>
        public static string[] InstructionSets
        {
            get
            {
                uint count = quarn_get_instruction_set_count();
                var names = new string[count];
                for (uint i = 0; i < count; ++i)
                    names[i] = Marshal.PtrToStringAnsi(quarn_get_instruction_set_name(i));
                return names;
            }
        }

        /// <summary>Whether this processor and its operating system can run the form `name` (one
        /// of InstructionSets); false for a name of no form.</summary>
        public static bool InstructionSetRunsHere(string name)
        {
            uint count = quarn_get_instruction_set_count();
            for (uint i = 0; i < count; ++i)
            {
                if (Marshal.PtrToStringAnsi(quarn_get_instruction_set_name(i)) == name)
                    return quarn_is_instruction_set_supported(i) == 1;
            }
            return false;
        }

        /// <summary>Logical processors the library can run on, counted across its processor groups.</summary>
        public static int ProcessorCount
        {
            get
            {
                // Only the groups the library addresses count, as in the C interface.
                uint groups = Math.Min(quarn_get_processor_group_count(), MaxProcessorGroups);
                long total = 0;
                for (uint g = 0; g < groups; ++g) total += quarn_get_processor_group_size(g);
                return (int)total;
            }
        }

        // Must run on the thread that made the failed call, straight after it: the message
        // and code are kept per thread until its next call.
        private static void Check(int status)
        {
            if (status == Ok) return;
            string message = Marshal.PtrToStringAnsi(quarn_get_last_error_message());
            switch (status)
            {
                case ErrorOutOfMemory:
                    throw new OutOfMemoryException(message);
                case ErrorSystem:
                    throw new Win32Exception(quarn_get_last_error_code(), message);
                case ErrorInvalidArgument:
                    throw new ArgumentException(message);
                default:
                    throw new ExternalException(message);
            }
        }

        [DllImport(Library)] private static extern IntPtr quarn_get_version();
        [DllImport(Library)] private static extern IntPtr quarn_get_last_error_message();
        [DllImport(Library)] private static extern int quarn_get_last_error_code();
        [DllImport(Library)] private static extern int quarn_create(out IntPtr benchmark);
        [DllImport(Library)] private static extern void quarn_destroy(IntPtr benchmark);
        [DllImport(Library)]
        private static extern int quarn_set_event_handler(IntPtr benchmark, IntPtr handler, IntPtr user);
        [DllImport(Library)]
        private static extern int quarn_set_affinity(IntPtr benchmark, ulong[] processors, UIntPtr count);
        [DllImport(Library)]
        private static extern int quarn_get_affinity(IntPtr benchmark, [Out] ulong[] processors,
                                                     UIntPtr capacity, out UIntPtr count);
        [DllImport(Library)] private static extern int quarn_set_scene_variant(IntPtr benchmark, ulong variant);
        [DllImport(Library)] private static extern int quarn_get_scene_variant(IntPtr benchmark, out ulong variant);
        [DllImport(Library)] private static extern int quarn_is_running(IntPtr benchmark, out int running);
        [DllImport(Library)] private static extern int quarn_launch(IntPtr benchmark, out float score);
        [DllImport(Library)] private static extern int quarn_stop(IntPtr benchmark);
        [DllImport(Library)] private static extern ulong quarn_get_image_width(IntPtr benchmark);
        [DllImport(Library)] private static extern ulong quarn_get_image_height(IntPtr benchmark);
        [DllImport(Library)] private static extern IntPtr quarn_get_image_ptr(IntPtr benchmark);
        [DllImport(Library)] private static extern uint quarn_get_processor_group_count();
        [DllImport(Library)] private static extern uint quarn_get_processor_group_size(uint group);
        [DllImport(Library)] private static extern IntPtr quarn_get_expected_vendor();
        [DllImport(Library)] private static extern IntPtr quarn_get_cpu_vendor();
        [DllImport(Library)] private static extern IntPtr quarn_get_instruction_set();
        [DllImport(Library)] private static extern uint quarn_get_instruction_set_count();
        [DllImport(Library)] private static extern IntPtr quarn_get_instruction_set_name(uint index);
        [DllImport(Library)] private static extern int quarn_is_instruction_set_supported(uint index);
        [DllImport(Library)]
        private static extern int quarn_verify_picture(IntPtr benchmark, ref NativeVerdict verdict, [Out] ulong[] wrongRows, UIntPtr capacity);
        [DllImport(Library)] private static extern IntPtr quarn_get_reference_sha256();
        [DllImport(Library)] private static extern int quarn_set_row_owner_recording(IntPtr benchmark, int enable);
        [DllImport(Library)] private static extern int quarn_get_row_owner(IntPtr benchmark, ulong row);
        [DllImport(Library)]
        private static extern int quarn_get_run_report(IntPtr benchmark, ref NativeRunReport report,
                                                       [Out] NativeWorkerReport[] workers, UIntPtr workerSize,
                                                       UIntPtr capacity);
    }
}
