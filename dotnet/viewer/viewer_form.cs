using System;
using System.Collections.Generic;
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
    /// Runs the benchmark on the chosen processors and shows its progress, its report, its
    /// score and the rendered picture. Launch runs on a background thread; the library's events
    /// arrive on its threads and are passed to the window's thread with BeginInvoke.
    /// </summary>
    internal sealed class ViewerForm : Form
    {
        private const int PictureWidth = 640;
        private const int PictureHeight = 480;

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
        private readonly ListBox report = new ListBox();
        private readonly System.Windows.Forms.Timer quitWatch = new System.Windows.Forms.Timer();

        private Thread runThread;
        private bool closeWhenDone;

        /// <summary>In --auto mode: 0 when the run gave a score, else 1.</summary>
        public int ExitCode = 1;

        public ViewerForm(ViewerOptions options)
        {
            this.options = options;
            Text = "quarn " + Native.QuarnBenchmark.Version;
            StartPosition = FormStartPosition.Manual;
            Location = new Point(0, 0);
            ClientSize = new Size(PictureWidth + 375, PictureHeight + 90);

            Place(startButton, "Start", 10, 10, 80, 28);
            Place(stopButton, "Stop", 100, 10, 80, 28);
            stopButton.Enabled = false;
            startButton.Click += (sender, e) => StartRun();
            stopButton.Click += (sender, e) => benchmark.Stop();

            int processors = Native.QuarnBenchmark.ProcessorCount;
            Place(allChoice, "All " + processors + " processors", 200, 14, 150, 22);
            Place(oneChoice, "One:", 360, 14, 55, 22);
            Place(oneProcessor, null, 415, 14, 55, 22);
            oneProcessor.Minimum = 0;
            oneProcessor.Maximum = Math.Max(0, processors - 1);
            Place(listChoice, "List:", 490, 14, 55, 22);
            Place(processorList, null, 545, 14, 120, 22);
            processorList.Text = "0,1";
            ShowChoice();

            Place(progress, null, 10, 48, PictureWidth, 20);
            progress.Minimum = 0;
            progress.Maximum = 100;
            Place(status, "Ready", PictureWidth + 20, 48, 300, 20);
            Place(picture, null, 10, 78, PictureWidth, PictureHeight);
            picture.SizeMode = PictureBoxSizeMode.Normal;
            picture.BorderStyle = BorderStyle.None;
            picture.BackColor = Color.Black;
            Place(report, null, PictureWidth + 20, 78, 345, PictureHeight);
            report.HorizontalScrollbar = true;

            benchmark.SetCallback(OnBenchmarkEvent);
            Shown += (sender, e) => { if (options.Auto) StartRun(); };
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
            switch (options.Processors)
            {
                case ViewerOptions.Choice.All:
                    allChoice.Checked = true;
                    break;
                case ViewerOptions.Choice.One:
                    oneChoice.Checked = true;
                    oneProcessor.Value = Math.Min(oneProcessor.Maximum, options.ProcessorList[0]);
                    break;
                default:
                    listChoice.Checked = true;
                    processorList.Text = string.Join(",", options.ProcessorList);
                    break;
            }
        }

        private List<ulong> ChosenProcessors()
        {
            if (oneChoice.Checked) return new List<ulong> { (ulong)oneProcessor.Value };
            if (listChoice.Checked) return ViewerOptions.ParseList(processorList.Text);
            int count = Native.QuarnBenchmark.ProcessorCount;
            return Enumerable.Range(0, count).Select(i => (ulong)i).ToList();
        }

        private void StartRun()
        {
            if (runThread != null) return;
            List<ulong> processors;
            try
            {
                processors = ChosenProcessors();
            }
            catch (FormatException e)
            {
                status.Text = e.Message;
                if (options.Auto) Close();
                return;
            }
            report.Items.Clear();
            progress.Value = 0;
            status.Text = "Running on " + processors.Count + " processor(s)";
            startButton.Enabled = false;
            stopButton.Enabled = true;
            benchmark.SetAffinity(processors);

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
                progress.Value = Math.Max(progress.Value, Math.Min(100, Math.Max(0, param1)));
            }
            else if (type == QuarnBenchmark.LOG_MESSAGE)
            {
                report.Items.Add(param2 ?? "");
            }
        }

        private void RunFinished(float score, Exception failure)
        {
            runThread = null;
            startButton.Enabled = true;
            stopButton.Enabled = false;
            if (failure != null)
                status.Text = "Failed: " + failure.Message;
            else if (score < 0.0f)
                status.Text = "No score (stopped, or another processor vendor)";
            else
                status.Text = "Score: " + score.ToString("F1", CultureInfo.InvariantCulture);
            ExitCode = failure == null && score > 0.0f ? 0 : 1;
            if (closeWhenDone)
            {
                Close();
                return;
            }
            ShowPicture();
            if (options.PictureOut != null) WritePicture(options.PictureOut);
            if (options.ReadyFile != null)
            {
                // Paint now, so that the picture is on the screen when the file appears.
                Refresh();
                Point origin = picture.PointToScreen(Point.Empty);
                File.WriteAllText(options.ReadyFile + ".tmp", string.Format(CultureInfo.InvariantCulture,
                    "{0} {1} {2} {3}\n", origin.X, origin.Y, picture.Width, picture.Height));
                File.Move(options.ReadyFile + ".tmp", options.ReadyFile);
            }
        }

        // Copies the picture into a bitmap of its own, one pixel at a time from 3 bytes (blue,
        // green, red) to 4 (blue, green, red, unused). Under libgdiplus 6.1 a 24-bit Bitmap
        // draws nothing on the screen, whether it is made from the library's pointer or
        // filled through LockBits; a 32-bit one draws.
        private void ShowPicture()
        {
            int width = benchmark.Width();
            int height = benchmark.Height();
            IntPtr pixels = benchmark.Ptr();
            if (width <= 0 || height <= 0 || pixels == IntPtr.Zero) return;
            var bitmap = new Bitmap(width, height, PixelFormat.Format32bppRgb);
            BitmapData data = bitmap.LockBits(new Rectangle(0, 0, width, height), ImageLockMode.WriteOnly,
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
                bitmap.UnlockBits(data);
            }
            Image old = picture.Image;
            picture.Image = bitmap;
            if (old != null) old.Dispose();
        }

        private void WritePicture(string path)
        {
            int size = benchmark.Width() * benchmark.Height() * 3;
            var bytes = new byte[size];
            if (size > 0) Marshal.Copy(benchmark.Ptr(), bytes, 0, size);
            File.WriteAllBytes(path, bytes);
        }

        protected override void OnFormClosing(FormClosingEventArgs e)
        {
            // The run must end before the window and the benchmark go: its events still come.
            if (runThread != null)
            {
                e.Cancel = true;
                closeWhenDone = true;
                benchmark.Stop();
            }
            base.OnFormClosing(e);
        }

        protected override void Dispose(bool disposing)
        {
            if (disposing)
            {
                quitWatch.Dispose();
                benchmark.Dispose();
                if (picture.Image != null) picture.Image.Dispose();
            }
            base.Dispose(disposing);
        }
    }
}
