using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Drawing;
using System.Drawing.Imaging;
using System.Globalization;
using System.IO;
using System.Linq;
using System.Runtime.InteropServices;
using System.Threading;
using System.Windows.Forms;

namespace Quarn.Viewer
{
    /// <summary>
    /// Runs the benchmark on the chosen processors and shows the picture filling in while the
    /// run goes, then the score, the library's verdict on the picture and the run report as a
    /// table. Launch runs on a background thread, where the binding delivers the run's events;
    /// they are handed to the window's thread with BeginInvoke. The window never gets smaller
    /// than what shows every control, and scrolls when the screen is smaller still.
    /// </summary>
    internal sealed class ViewerForm : Form
    {
        private const int PictureWidth = 640;
        private const int PictureHeight = 480;
        private const int SideX = PictureWidth + 20;
        private const int SideWidth = 345;
        private const int RedrawMilliseconds = 250;

        private readonly ViewerOptions options;
        private readonly QuarnBenchmark benchmark = new QuarnBenchmark();

        private readonly Button startButton = new Button();
        private readonly Button stopButton = new Button();
        private readonly RadioButton allChoice = new RadioButton();
        private readonly RadioButton oneChoice = new RadioButton();
        private readonly RadioButton listChoice = new RadioButton();
        private readonly NumericUpDown oneProcessor = new NumericUpDown();
        private readonly TextBox processorList = new TextBox();
        private readonly ProgressBar progress = new ProgressBar();
        private readonly Label status = new Label();
        private readonly PictureBox picture = new PictureBox();
        private readonly Label scoreLabel = new Label();
        private readonly Label scoreNote = new Label();
        private readonly Label verdictLabel = new Label();
        private readonly Label formLabel = new Label();
        private readonly ListView workerTable = new ListView();
        private readonly Label busyLabel = new Label();
        private readonly System.Windows.Forms.Timer redraw = new System.Windows.Forms.Timer();
        private readonly System.Windows.Forms.Timer quitWatch = new System.Windows.Forms.Timer();

        // The state of the run in progress, touched on the window's thread only.
        private Thread runThread;
        private bool closeWhenDone;
        private bool stopAsked;
        private List<ulong> runProcessors = new List<ulong>();
        private RunReport runReport = new RunReport();
        private readonly Stopwatch runClock = new Stopwatch();
        private int percent;
        // The library sizes its picture when a run begins: known from the first progress event.
        private int imageWidth;
        private int imageHeight;
        private Bitmap shown;

        /// <summary>The exit status of the program: that of the last run (see RunOutcome).</summary>
        public int ExitCode = RunOutcome.Failure;

        public ViewerForm(ViewerOptions options)
        {
            this.options = options;
            Text = "quarn " + Native.QuarnBenchmark.Version;
            StartPosition = FormStartPosition.Manual;
            Location = new Point(0, 0);
            ClientSize = new Size(SideX + SideWidth + 10, PictureHeight + 90);

            Place(startButton, "Start", 10, 10, 80, 28);
            Place(stopButton, "Stop", 100, 10, 80, 28);
            stopButton.Enabled = false;
            startButton.Click += (sender, e) => StartRun();
            stopButton.Click += (sender, e) => StopRun();

            int processors = Native.QuarnBenchmark.ProcessorCount;
            Place(allChoice, "All " + processors + " processors", 200, 14, 150, 22);
            Place(oneChoice, "One:", 360, 14, 55, 22);
            Place(oneProcessor, null, 415, 14, 55, 22);
            oneProcessor.Minimum = 0;
            oneProcessor.Maximum = Math.Max(0, processors - 1);
            Place(listChoice, "List:", 490, 14, 55, 22);
            Place(processorList, null, 545, 14, 120, 22);
            processorList.Text = "0-1";
            ShowChoice();

            Place(progress, null, 10, 48, PictureWidth, 20);
            progress.Minimum = 0;
            progress.Maximum = 100;
            // Two lines: a message about the processor list wraps instead of being cut off.
            Place(status, "Ready", SideX, 40, SideWidth, 36);
            Place(picture, null, 10, 78, PictureWidth, PictureHeight);
            picture.SizeMode = PictureBoxSizeMode.Normal;
            picture.BorderStyle = BorderStyle.None;
            picture.BackColor = Color.Black;

            Place(scoreLabel, "", SideX, 78, SideWidth, 30);
            scoreLabel.Font = new Font(Font.FontFamily, 15, FontStyle.Bold);
            Place(scoreNote, "", SideX, 110, SideWidth, 44);
            Place(verdictLabel, "", SideX, 156, SideWidth, 44);
            verdictLabel.Font = new Font(Font.FontFamily, Font.Size, FontStyle.Bold);
            Place(formLabel, "Instruction set: " + Native.QuarnBenchmark.InstructionSet, SideX, 202, SideWidth, 20);
            Place(workerTable, null, SideX, 226, SideWidth, 280);
            workerTable.View = View.Details;
            workerTable.GridLines = true;
            workerTable.FullRowSelect = true;
            workerTable.HeaderStyle = ColumnHeaderStyle.Nonclickable;
            workerTable.Columns.Add("Processor", 100, HorizontalAlignment.Left);
            workerTable.Columns.Add("Busy seconds", 120, HorizontalAlignment.Right);
            workerTable.Columns.Add("Rows", 100, HorizontalAlignment.Right);
            Place(busyLabel, "", SideX, 512, SideWidth, 44);

            MinimumSize = SizeFromClientSize(ClientSize);
            AutoScroll = true;
            if (options.WindowWidth > 0) Size = new Size(options.WindowWidth, options.WindowHeight);

            benchmark.SetCallback(OnBenchmarkEvent);
            redraw.Interval = RedrawMilliseconds;
            redraw.Tick += (sender, e) => ShowProgress();
            Shown += (sender, e) => OnShown();
            if (options.QuitFile != null)
            {
                quitWatch.Interval = 100;
                quitWatch.Tick += (sender, e) => { if (File.Exists(options.QuitFile)) Close(); };
                quitWatch.Start();
            }
        }

        private void Place(Control control, string text, int x, int y, int width, int height)
        {
            if (text != null) control.Text = text;
            control.Bounds = new Rectangle(x, y, width, height);
            Controls.Add(control);
        }

        private void ShowChoice()
        {
            // A processor the machine lacks goes to the list field, whose check names it, rather
            // than being clamped by the number field.
            bool fitsOne = options.ProcessorList.Count == 1 && options.ProcessorList[0] <= oneProcessor.Maximum;
            switch (options.Processors)
            {
                case ViewerOptions.Choice.All:
                    allChoice.Checked = true;
                    break;
                case ViewerOptions.Choice.One:
                    if (!fitsOne) goto default;
                    oneChoice.Checked = true;
                    oneProcessor.Value = options.ProcessorList[0];
                    break;
                default:
                    listChoice.Checked = true;
                    processorList.Text = ProcessorList.Format(options.ProcessorList);
                    break;
            }
        }

        private void OnShown()
        {
            if (options.LayoutFile != null && !WriteOutput("--layout-file", () => WriteLayout(options.LayoutFile)))
                return;
            if (options.Auto) StartRun();
        }

        // Writes one of the files the command line asked for; a failure is said on standard error
        // and closes the window with a failing status, since the caller is waiting for that file.
        private bool WriteOutput(string option, Action write)
        {
            try
            {
                write();
                return true;
            }
            catch (Exception e)
            {
                if (!(e is IOException || e is UnauthorizedAccessException || e is ArgumentException ||
                      e is NotSupportedException || e is System.Security.SecurityException))
                    throw;
                Console.Error.WriteLine("QuarnViewer: " + option + ": " + e.Message);
                ExitCode = RunOutcome.Failure;
                Close();
                return false;
            }
        }

        // Throws ProcessorListException with a message for the user.
        private List<ulong> ChosenProcessors()
        {
            ulong count = (ulong)Native.QuarnBenchmark.ProcessorCount;
            List<ulong> chosen;
            if (oneChoice.Checked)
                chosen = new List<ulong> { (ulong)oneProcessor.Value };
            else if (listChoice.Checked)
                chosen = ProcessorList.Parse(processorList.Text);
            else
                chosen = Enumerable.Range(0, (int)count).Select(i => (ulong)i).ToList();
            foreach (ulong processor in chosen)
            {
                if (processor >= count)
                {
                    throw new ProcessorListException(string.Format(CultureInfo.InvariantCulture,
                        "there is no processor {0}: this machine has {1} (0-{2})", processor, count, count - 1));
                }
            }
            return chosen;
        }

        private void StartRun()
        {
            if (runThread != null) return;
            try
            {
                runProcessors = ChosenProcessors();
            }
            catch (ProcessorListException e)
            {
                status.Text = "Processors: " + e.Message;
                if (options.Auto)
                {
                    Console.Error.WriteLine("QuarnViewer: --cpus: " + e.Message);
                    ExitCode = RunOutcome.BadCommandLine;
                    Close();
                }
                return;
            }
            ClearResults();
            ClearLibraryPicture();
            stopAsked = false;
            ExitCode = RunOutcome.Failure;
            startButton.Enabled = false;
            stopButton.Enabled = true;
            status.Text = "Starting on " + runProcessors.Count + " processor(s)";
            benchmark.SetAffinity(runProcessors);
            runClock.Restart();
            redraw.Start();

            runThread = new Thread(() =>
            {
                float score = -1.0f;
                Exception failure = null;
                try
                {
                    score = benchmark.Launch();
                }
                catch (Exception e)
                {
                    failure = e;
                }
                BeginInvoke((Action)(() => RunFinished(score, failure)));
            });
            runThread.IsBackground = true;
            runThread.Start();
        }

        private void ClearResults()
        {
            runReport = new RunReport();
            percent = 0;
            imageWidth = 0;
            imageHeight = 0;
            progress.Value = 0;
            scoreLabel.Text = "";
            scoreNote.Text = "";
            verdictLabel.Text = "";
            busyLabel.Text = "";
            workerTable.Items.Clear();
            picture.Image = null;
            if (shown != null) shown.Dispose();
            shown = null;
        }

        // The library keeps its picture buffer from one run to the next when the size stays, and
        // a run overwrites it row by row: without this the last run's picture would stand on the
        // screen from the start. Done before the run begins, so nothing else touches the buffer.
        private void ClearLibraryPicture()
        {
            IntPtr pixels = benchmark.Ptr();
            int width = benchmark.Width();
            int height = benchmark.Height();
            if (pixels == IntPtr.Zero || width <= 0 || height <= 0) return;
            var blank = new byte[width * 3];
            for (int y = 0; y < height; ++y) Marshal.Copy(blank, 0, pixels + y * blank.Length, blank.Length);
        }

        private void StopRun()
        {
            if (runThread == null) return;
            stopAsked = true;
            status.Text = "Stopping";
            benchmark.Stop();
        }

        // Called on the library's threads: hand over to the window's thread and return. A closed
        // window must not end the run, as an exception thrown from here would.
        private void OnBenchmarkEvent(int type, int param1, string param2)
        {
            try
            {
                BeginInvoke((Action)(() => ShowEvent(type, param1, param2)));
            }
            catch (InvalidOperationException)
            {
                // The window is gone; nothing is left to show the event in.
            }
        }

        private void ShowEvent(int type, int param1, string param2)
        {
            if (type == QuarnBenchmark.PROGRESS_EVENT)
            {
                if (runThread != null && imageWidth == 0)
                {
                    imageWidth = benchmark.Width();
                    imageHeight = benchmark.Height();
                }
                percent = Math.Max(percent, Math.Min(100, Math.Max(0, param1)));
                progress.Value = percent;
            }
            else if (type == QuarnBenchmark.LOG_MESSAGE)
            {
                runReport.Add(param2);
            }
        }

        // A few times a second while the run goes: the rows rendered so far, the percentage and
        // an estimate of the time left.
        private void ShowProgress()
        {
            if (runThread == null) return;
            CopyPicture();
            TimeSpan elapsed = runClock.Elapsed;
            string text = percent + " %, " + Clock(elapsed) + " elapsed";
            if (percent > 0 && percent < 100)
                text += ", about " + Clock(TimeSpan.FromTicks(elapsed.Ticks / percent * (100 - percent))) + " left";
            status.Text = text;
        }

        private static string Clock(TimeSpan time)
        {
            return string.Format(CultureInfo.InvariantCulture, "{0}:{1:00}", (int)time.TotalMinutes, time.Seconds);
        }

        // Copies the library's picture into the bitmap on the screen, row by row. While the run
        // goes the workers write rows as this reads them: a row caught half-written shows torn
        // until the next copy, which is harmless. Under libgdiplus 6.1 a 24-bit Bitmap draws
        // nothing on the screen, whether it is made from the library's pointer or filled through
        // LockBits; a 32-bit one draws, so each pixel goes from 3 bytes (blue, green, red) to 4.
        private void CopyPicture()
        {
            int width = imageWidth;
            int height = imageHeight;
            IntPtr pixels = benchmark.Ptr();
            if (width <= 0 || height <= 0 || pixels == IntPtr.Zero) return;
            if (shown == null)
            {
                shown = new Bitmap(width, height, PixelFormat.Format32bppRgb);
                picture.Image = shown;
            }
            BitmapData data = shown.LockBits(new Rectangle(0, 0, width, height), ImageLockMode.WriteOnly,
                                             PixelFormat.Format32bppRgb);
            try
            {
                var source = new byte[width * 3];
                var target = new byte[width * 4];
                for (int y = 0; y < height; ++y)
                {
                    Marshal.Copy(pixels + y * source.Length, source, 0, source.Length);
                    for (int x = 0; x < width; ++x)
                    {
                        target[4 * x] = source[3 * x];
                        target[4 * x + 1] = source[3 * x + 1];
                        target[4 * x + 2] = source[3 * x + 2];
                        target[4 * x + 3] = 0xFF;
                    }
                    Marshal.Copy(target, 0, data.Scan0 + y * data.Stride, target.Length);
                }
            }
            finally
            {
                shown.UnlockBits(data);
            }
            picture.Invalidate();
        }

        private void RunFinished(float score, Exception failure)
        {
            runThread = null;
            redraw.Stop();
            runClock.Stop();
            startButton.Enabled = true;
            stopButton.Enabled = false;
            if (imageWidth == 0)
            {
                imageWidth = benchmark.Width();
                imageHeight = benchmark.Height();
            }
            CopyPicture();
            ShowReport();

            PictureVerdict verdict = null;
            if (failure == null && score >= 0.0f)
            {
                try
                {
                    verdict = benchmark.VerifyPicture();
                }
                catch (Exception e)
                {
                    failure = e;
                }
            }
            bool verified = verdict != null && verdict.Verified;
            ExitCode = RunOutcome.ExitStatus(failure != null, score, verified);
            if (closeWhenDone)
            {
                Close();
                return;
            }

            if (failure != null)
            {
                scoreLabel.Text = "No score";
                verdictLabel.ForeColor = Color.DarkRed;
                verdictLabel.Text = "The run failed: " + failure.Message;
                status.Text = "Failed after " + Clock(runClock.Elapsed);
            }
            else if (verdict == null)
            {
                scoreLabel.Text = "No score";
                scoreNote.Text = NoScoreReason();
                status.Text = stopAsked ? "Stopped after " + Clock(runClock.Elapsed) : "No score";
            }
            else
            {
                scoreLabel.Text = "Score: " + RunOutcome.Points(score) + " points";
                scoreNote.Text = "Higher is better. A point is one eighth of the camera samples per busy " +
                                 "second of the slowest worker.";
                // A worker the system did not pin where asked ran elsewhere: say so with the score.
                Quarn.RunReport report = benchmark.LastRunReport();
                string repeats = ProcessorList.RepeatWarning(runProcessors);
                if (repeats != null) scoreNote.Text += " " + repeats;
                if (!report.MeasuredOnRequestedProcessors)
                {
                    scoreNote.Text += " Warning: " + report.WorkersMisplaced + " of " + report.Workers.Count +
                                      " workers were not pinned to the processor asked for, so this score was " +
                                      "not measured on the processors asked for.";
                }
                verdictLabel.ForeColor = verified ? Color.DarkGreen : Color.DarkRed;
                verdictLabel.Text = RunOutcome.Verdict(verdict.Verified, verdict.SizeMatches, verdict.WrongRows.Count,
                                                       verdict.Height, verdict.FirstWrongRow);
                if (!verified) verdictLabel.Text += ": this machine computed wrongly";
                status.Text = "Done in " + Clock(runClock.Elapsed);
            }

            if (options.PictureOut != null && !WriteOutput("--picture-out", () => WritePicture(options.PictureOut)))
                return;
            if (options.ReadyFile != null)
            {
                // Paint now, so that the picture is on the screen when the file appears.
                Refresh();
                if (!WriteOutput("--ready-file", () => WriteLayout(options.ReadyFile))) return;
            }
            if (options.Auto && options.QuitFile == null) Close();
        }

        // Launch gives no score for a stopped run, on another processor vendor, and when the
        // library gave the run up (its log lines, under the table, say why).
        private string NoScoreReason()
        {
            if (stopAsked) return "The run was stopped before its end.";
            string expected = Native.QuarnBenchmark.ExpectedVendor;
            string actual = Native.QuarnBenchmark.CpuVendor;
            if (expected != actual)
                return "This build runs only on " + expected + " processors; this machine's are " + actual + ".";
            return "The library gave the run up.";
        }

        // One table row per worker. A workload is one picture row, as the library cuts the work.
        private void ShowReport()
        {
            workerTable.BeginUpdate();
            foreach (WorkerReport worker in runReport.Workers)
            {
                string processor = worker.Thread < runProcessors.Count
                    ? runProcessors[worker.Thread].ToString(CultureInfo.InvariantCulture)
                    : "?";
                workerTable.Items.Add(new ListViewItem(new[]
                {
                    processor, RunReport.Seconds(worker.BusySeconds),
                    worker.Workloads.ToString(CultureInfo.InvariantCulture),
                }));
            }
            workerTable.EndUpdate();
            string busy = runReport.BusySummary();
            var lines = new List<string>();
            if (busy != null) lines.Add("Busy time: " + busy);
            lines.AddRange(runReport.OtherLines);
            busyLabel.Text = string.Join("\n", lines);
        }

        private void WriteLayout(string path)
        {
            Point origin = picture.PointToScreen(Point.Empty);
            string text = string.Format(CultureInfo.InvariantCulture, "{0} {1} {2} {3}\n",
                                        origin.X, origin.Y, picture.Width, picture.Height);
            if (options.WindowWidth > 0)
            {
                Rectangle inside = ClientRectangle;
                int hidden = Controls.Cast<Control>().Count(c => !inside.Contains(c.Bounds));
                // The longest message the status line shows: a processor the machine lacks.
                ulong count = (ulong)Native.QuarnBenchmark.ProcessorCount;
                string longest = string.Format(CultureInfo.InvariantCulture,
                    "Processors: there is no processor {0}: this machine has {1} (0-{2})",
                    ProcessorList.LargestProcessor, count, count - 1);
                Size needed = TextRenderer.MeasureText(longest, status.Font, new Size(status.Width, 0),
                                                       TextFormatFlags.WordBreak);
                bool fits = needed.Width <= status.Width && needed.Height <= status.Height;
                text += string.Format(CultureInfo.InvariantCulture, "{0} {1} {2} {3}\n",
                                      inside.Width, inside.Height, hidden, fits ? 1 : 0);
            }
            File.WriteAllText(path + ".tmp", text);
            File.Move(path + ".tmp", path);
        }

        private void WritePicture(string path)
        {
            int size = benchmark.Width() * benchmark.Height() * 3;
            var bytes = new byte[size];
            if (size > 0) Marshal.Copy(benchmark.Ptr(), bytes, 0, size);
            File.WriteAllBytes(path, bytes);
        }

        // Mono's forms take a size set from code below MinimumSize: hold the line here too.
        protected override void SetBoundsCore(int x, int y, int width, int height, BoundsSpecified specified)
        {
            base.SetBoundsCore(x, y, Math.Max(width, MinimumSize.Width), Math.Max(height, MinimumSize.Height),
                               specified);
        }

        protected override void OnFormClosing(FormClosingEventArgs e)
        {
            // The run must end before the window and the benchmark go: its events still come.
            if (runThread != null)
            {
                e.Cancel = true;
                closeWhenDone = true;
                StopRun();
            }
            base.OnFormClosing(e);
        }

        protected override void Dispose(bool disposing)
        {
            if (disposing)
            {
                redraw.Dispose();
                quitWatch.Dispose();
                benchmark.Dispose();
                if (shown != null) shown.Dispose();
            }
            base.Dispose(disposing);
        }
    }
}
