using System;
using System.Collections.Generic;

namespace Quarn.Viewer
{
    /// <summary>
    /// The viewer's command line; see Usage. With no arguments the viewer waits for the Start
    /// button. Every mistake throws ArgumentException with a message for the user.
    /// </summary>
    internal sealed class ViewerOptions
    {
        public const string Usage =
            "Usage: QuarnViewer.exe [options]\n" +
            "Runs the quarn benchmark in a window: the picture fills in as its rows are rendered;\n" +
            "at the end the window shows the score, the library's verdict on the picture and the\n" +
            "busy time of every worker.\n" +
            "\n" +
            "  --cpus LIST         the processors to run on, one worker each: \"all\" (the default),\n" +
            "                      one number, or numbers and ranges such as 0-3,8 (order kept,\n" +
            "                      repeats allowed)\n" +
            "  --auto              start at once and close the window when the run ends; the exit\n" +
            "                      status is then 0 for a verified picture, 3 for a wrong picture,\n" +
            "                      1 for a failed or stopped run\n" +
            "  --help              show this text and exit\n" +
            "\n" +
            "For tests:\n" +
            "  --layout-file FILE  once the window is on the screen, write there \"x y width height\":\n" +
            "                      where the picture area is on the screen\n" +
            "  --ready-file FILE   after a run, once the final picture is on the screen, write there\n" +
            "                      the same line\n" +
            "  --picture-out FILE  after a run, write the picture there as raw bytes (width x height\n" +
            "                      x 3, rows top-down, blue green red)\n" +
            "  --quit-file FILE    close the window when FILE appears; with --auto the window then\n" +
            "                      stays open after the run until it does\n" +
            "  --window-size WxH   ask for a window of W x H pixels (it is never smaller than what\n" +
            "                      shows every control); the layout file then has a second line\n" +
            "                      \"width height hidden fits\": the window's inner size, how many\n" +
            "                      controls lie outside it, and 1 when the status line has room\n" +
            "                      for the longest message it shows\n" +
            "\n" +
            "A bad command line exits with status 2.\n";

        public enum Choice { All, One, List }

        public Choice Processors = Choice.All;
        public List<ulong> ProcessorList = new List<ulong>();
        public bool Help;
        public bool Auto;
        public string LayoutFile;
        public string PictureOut;
        public string ReadyFile;
        public string QuitFile;
        public int WindowWidth;   // 0: the window's own size
        public int WindowHeight;

        public static ViewerOptions Parse(string[] args)
        {
            var options = new ViewerOptions();
            for (int i = 0; i < args.Length; ++i)
            {
                switch (args[i])
                {
                    case "--help":
                    case "-h":
                        options.Help = true;
                        break;
                    case "--auto":
                        options.Auto = true;
                        break;
                    case "--cpus":
                        options.SetProcessors(Value(args, ref i));
                        break;
                    case "--layout-file":
                        options.LayoutFile = Value(args, ref i);
                        break;
                    case "--picture-out":
                        options.PictureOut = Value(args, ref i);
                        break;
                    case "--ready-file":
                        options.ReadyFile = Value(args, ref i);
                        break;
                    case "--quit-file":
                        options.QuitFile = Value(args, ref i);
                        break;
                    case "--window-size":
                        options.SetWindowSize(Value(args, ref i));
                        break;
                    default:
                        throw new ArgumentException("unknown argument \"" + args[i] + "\" (see --help)");
                }
            }
            CheckOutputFile("--layout-file", options.LayoutFile);
            CheckOutputFile("--picture-out", options.PictureOut);
            CheckOutputFile("--ready-file", options.ReadyFile);
            return options;
        }

        // A file the viewer writes must be one it can make: not a folder, in a folder that exists.
        private static void CheckOutputFile(string option, string path)
        {
            if (path == null) return;
            string full;
            try
            {
                full = System.IO.Path.GetFullPath(path);
            }
            catch (Exception e)
            {
                throw new ArgumentException(option + ": \"" + path + "\" is not a file name (" + e.Message + ")");
            }
            if (System.IO.Directory.Exists(full))
                throw new ArgumentException(option + ": \"" + path + "\" is a folder, not a file");
            string folder = System.IO.Path.GetDirectoryName(full);
            if (folder != null && !System.IO.Directory.Exists(folder))
                throw new ArgumentException(option + ": the folder of \"" + path + "\" does not exist");
        }

        /// <summary>"all", one number, or a processor list.</summary>
        public void SetProcessors(string text)
        {
            if (text == "all")
            {
                Processors = Choice.All;
                ProcessorList = new List<ulong>();
                return;
            }
            try
            {
                ProcessorList = Viewer.ProcessorList.Parse(text);
            }
            catch (ProcessorListException e)
            {
                throw new ArgumentException("--cpus: " + e.Message);
            }
            bool single = ProcessorList.Count == 1 && text.IndexOfAny(new[] { ',', '-' }) < 0;
            Processors = single ? Choice.One : Choice.List;
        }

        private void SetWindowSize(string text)
        {
            string[] parts = text.Split('x');
            int width, height;
            if (parts.Length != 2 || !int.TryParse(parts[0], System.Globalization.NumberStyles.None,
                                                   System.Globalization.CultureInfo.InvariantCulture, out width) ||
                !int.TryParse(parts[1], System.Globalization.NumberStyles.None,
                              System.Globalization.CultureInfo.InvariantCulture, out height) ||
                width < 1 || height < 1 || width > 10000 || height > 10000)
            {
                throw new ArgumentException("--window-size: \"" + text + "\" is not a size such as 300x200");
            }
            WindowWidth = width;
            WindowHeight = height;
        }

        private static string Value(string[] args, ref int i)
        {
            if (i + 1 >= args.Length) throw new ArgumentException(args[i] + " needs a value (see --help)");
            return args[++i];
        }
    }
}
