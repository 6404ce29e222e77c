using System;
using System.Collections.Generic;
using System.Linq;
using NUnit.Framework;
using Quarn.Viewer;

namespace Quarn.Tests
{
    [TestFixture]
    public class ProcessorListTest
    {
        // A list that names a processor twice gets a warning that says how many workers share
        // how many processors; a list of distinct processors, in any order, gets none.
        [TestCase("0-1,0-1", "(4 workers on 2 processors)")]
        [TestCase("3,1,3", "(3 workers on 2 processors)")]
        [TestCase("5,5", "(2 workers on 1 processors)")]
        [TestCase("3,1,2", null)]
        [TestCase("0-7", null)]
        public void RepeatedProcessorsGetAWarning(string list, string expected)
        {
            string warning = ProcessorList.RepeatWarning(ProcessorList.Parse(list));
            if (expected == null)
            {
                Assert.IsNull(warning);
                return;
            }
            StringAssert.Contains(expected, warning);
            StringAssert.Contains("cannot be compared", warning);
        }

        [TestCase("0", new ulong[] { 0 })]
        [TestCase("0-3,8", new ulong[] { 0, 1, 2, 3, 8 })]
        [TestCase("3,1,1", new ulong[] { 3, 1, 1 })]
        [TestCase("2-2,10-11", new ulong[] { 2, 10, 11 })]
        [TestCase("007", new ulong[] { 7 })]
        [TestCase("65535", new ulong[] { 65535 })]
        public void ReadsNumbersAndRangesInOrderWithRepeats(string text, ulong[] expected)
        {
            CollectionAssert.AreEqual(expected, ProcessorList.Parse(text));
        }

        [TestCase("", "the processor list is empty")]
        [TestCase(null, "the processor list is empty")]
        [TestCase("0,,1", "the processor list \"0,,1\" has an empty item")]
        [TestCase("1,", "has an empty item")]
        [TestCase(",1", "has an empty item")]
        [TestCase("3-1", "the range \"3-1\" runs backwards")]
        [TestCase("0-x", "\"0-x\" is not a processor number or a range such as 0-3")]
        [TestCase("-1", "\"-1\" is not a processor number")]
        [TestCase("1-", "\"1-\" is not a processor number")]
        [TestCase("1-2-3", "\"1-2-3\" is not a processor number")]
        [TestCase(" 1", "\" 1\" is not a processor number")]
        [TestCase("+1", "\"+1\" is not a processor number")]
        [TestCase("\u0661", "is not a processor number")]  // a digit, but not an ASCII one
        [TestCase("70000", "processor number in \"70000\" is too large (at most 65535)")]
        [TestCase("0-65536", "is too large")]
        [TestCase("99999999999999999999999", "is too large")]
        [TestCase("0-4096", "has more than 4096 entries")]
        [TestCase("0-4000,0-200", "has more than 4096 entries")]
        public void RefusesMalformedListsWithAMessageNamingTheItem(string text, string message)
        {
            var e = Assert.Throws<ProcessorListException>(() => ProcessorList.Parse(text));
            StringAssert.Contains(message, e.Message);
        }

        [TestCase(new ulong[] { 0, 1, 2, 3, 8, 10, 11 }, "0-3,8,10,11")]
        [TestCase(new ulong[] { 3, 2, 1 }, "3,2,1")]
        [TestCase(new ulong[] { 0, 0, 1 }, "0,0,1")]
        [TestCase(new ulong[] { 5 }, "5")]
        public void FormatsTheShortestTextThatReadsBackTheSame(ulong[] processors, string text)
        {
            Assert.AreEqual(text, ProcessorList.Format(processors));
            CollectionAssert.AreEqual(processors, ProcessorList.Parse(text));
        }
    }

    [TestFixture]
    public class ViewerOptionsTest
    {
        [Test]
        public void ProcessorChoices()
        {
            // The longest list a run takes is accepted.
            Assert.AreEqual(4096, ViewerOptions.Parse(new[] { "--cpus", "0-4095" }).ProcessorList.Count);

            ViewerOptions options = ViewerOptions.Parse(new string[0]);
            Assert.AreEqual(ViewerOptions.Choice.All, options.Processors);
            Assert.IsFalse(options.Auto);

            options = ViewerOptions.Parse(new[] { "--auto", "--cpus", "0-3,8" });
            Assert.IsTrue(options.Auto);
            Assert.AreEqual(ViewerOptions.Choice.List, options.Processors);
            CollectionAssert.AreEqual(new ulong[] { 0, 1, 2, 3, 8 }, options.ProcessorList);

            options = ViewerOptions.Parse(new[] { "--cpus", "5" });
            Assert.AreEqual(ViewerOptions.Choice.One, options.Processors);
            CollectionAssert.AreEqual(new ulong[] { 5 }, options.ProcessorList);

            // A range of one is still a list: it keeps the form it was given in.
            Assert.AreEqual(ViewerOptions.Choice.List, ViewerOptions.Parse(new[] { "--cpus", "5-5" }).Processors);
            Assert.AreEqual(ViewerOptions.Choice.All, ViewerOptions.Parse(new[] { "--cpus", "all" }).Processors);
            Assert.IsTrue(ViewerOptions.Parse(new[] { "--help" }).Help);
        }

        [TestCase(new[] { "--cpus", "3-1" }, "--cpus: the range \"3-1\" runs backwards")]
        [TestCase(new[] { "--cpus", "ALL" }, "--cpus: \"ALL\" is not a processor number")]
        [TestCase(new[] { "--cpus" }, "--cpus needs a value")]
        [TestCase(new[] { "--ready-file" }, "--ready-file needs a value")]
        [TestCase(new[] { "--cpu", "1" }, "unknown argument \"--cpu\"")]
        [TestCase(new[] { "--layout-file", "/no/such/folder/layout" }, "--layout-file: the folder of \"/no/such/folder/layout\" does not exist")]
        [TestCase(new[] { "--auto", "--picture-out", "/" }, "--picture-out: \"/\" is a folder, not a file")]
        [TestCase(new[] { "--ready-file", "/tmp" }, "--ready-file: \"/tmp\" is a folder")]
        public void BadCommandLines(string[] args, string message)
        {
            var e = Assert.Throws<ArgumentException>(() => ViewerOptions.Parse(args));
            StringAssert.Contains(message, e.Message);
        }
    }

    [TestFixture]
    public class RunReportTest
    {
        [Test]
        public void WorkerLinesBecomeRowsAndTheSummaryItsTimes()
        {
            var report = new RunReport();
            foreach (string line in new[]
            {
                "Thread 0 seconds 3.65644 completed workloads: 239",
                "Thread 1 seconds 1e-05 completed workloads: 0",
                "Core index 9 resolved to invalid group index 1",
                "Total: 3.65645",
                "Min: 1e-05",
                "Max: 3.65644",
                "Mean: 1.82822",
            })
                report.Add(line);
            Assert.AreEqual(2, report.Workers.Count);
            Assert.AreEqual(new[] { 0, 1 }, report.Workers.Select(w => w.Thread).ToArray());
            Assert.AreEqual(new[] { 3.65644, 1e-05 }, report.Workers.Select(w => w.BusySeconds).ToArray());
            Assert.AreEqual(new long[] { 239, 0 }, report.Workers.Select(w => w.Workloads).ToArray());
            Assert.AreEqual("min 0.00 s, mean 1.83 s, max 3.66 s", report.BusySummary());
            CollectionAssert.AreEqual(new[] { "Core index 9 resolved to invalid group index 1" }, report.OtherLines);
        }

        [Test]
        public void LinesOfAnotherFormAreKeptAsTheyAre()
        {
            var report = new RunReport();
            report.Add("Thread 0 seconds abc completed workloads: 3");
            report.Add("Min: 1.0");
            report.Add(null);
            Assert.AreEqual(0, report.Workers.Count);
            Assert.IsNull(report.BusySummary(), "no summary without min, mean and max");
            CollectionAssert.AreEqual(new[] { "Thread 0 seconds abc completed workloads: 3", "" }, report.OtherLines);
        }
    }

    [TestFixture]
    public class RunOutcomeTest
    {
        [TestCase(false, 28831.6f, true, 0)]
        [TestCase(false, 28831.6f, false, 3)]
        [TestCase(true, 28831.6f, true, 1)]
        [TestCase(true, -1.0f, false, 1)]
        [TestCase(false, -1.0f, true, 1)]
        [TestCase(false, -1.0f, false, 1)]
        public void ExitStatusesAreTheCommands(bool failed, float score, bool verified, int status)
        {
            Assert.AreEqual(status, RunOutcome.ExitStatus(failed, score, verified));
        }

        [Test]
        public void ScoresInWholePointsAndVerdicts()
        {
            Assert.AreEqual("28832", RunOutcome.Points(28831.6f));
            Assert.AreEqual("28831", RunOutcome.Points(28831.4f));
            Assert.AreEqual("Picture verified: identical to the correct picture",
                            RunOutcome.Verdict(true, true, 0, 480, -1));
            Assert.AreEqual("Picture wrong: 2 of 480 rows differ from the correct picture (first: row 17)",
                            RunOutcome.Verdict(false, true, 2, 480, 17));
            StringAssert.Contains("size", RunOutcome.Verdict(false, false, 480, 2, 0));
        }
    }
}
