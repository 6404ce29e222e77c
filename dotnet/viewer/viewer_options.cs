using System;
using System.Collections.Generic;
using System.Globalization;

namespace Quarn.Viewer
{
    /// <summary>
    /// The viewer's command line. With no arguments the viewer waits for the Start button.
    ///   --cpus all | N | N,M,...   the processors to offer (all of them, one, or a list)
    ///   --auto                     start a run as soon as the window is shown
    ///   --picture-out FILE         after a run, write the picture there as raw bytes
    ///                              (Width x Height x 3, rows top-down, blue green red)
    ///   --ready-file FILE          after a run, once the picture is on screen, write there
    ///                              "x y width height": where the picture is on the screen
    ///   --quit-file FILE           close the window when FILE appears
    /// In --auto mode the exit code is 0 when the run gave a score, else 1.
    /// </summary>
    internal sealed class ViewerOptions
    {
        public enum Choice { All, One, List }

        public Choice Processors = Choice.All;
        public List<ulong> ProcessorList = new List<ulong>();
        public bool Auto;
        public string PictureOut;
        public string ReadyFile;
        public string QuitFile;

        public static ViewerOptions Parse(string[] args)
        {
            var options = new ViewerOptions();
            for (int i = 0; i < args.Length; ++i)
            {
                switch (args[i])
                {
                    case "--auto":
                        options.Auto = true;
                        break;
                    case "--cpus":
                        options.SetProcessors(Value(args, ref i));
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
                    default:
                        throw new ArgumentException("unknown argument " + args[i]);
                }
            }
            return options;
        }

        /// <summary>"all", one number, or numbers separated by commas.</summary>
        public void SetProcessors(string text)
        {
            if (text.Trim() == "all")
            {
                Processors = Choice.All;
                ProcessorList = new List<ulong>();
                return;
            }
            ProcessorList = ParseList(text);
            Processors = ProcessorList.Count == 1 && !text.Contains(",") ? Choice.One : Choice.List;
        }

        public static List<ulong> ParseList(string text)
        {
            var list = new List<ulong>();
            foreach (string part in text.Split(','))
            {
                ulong number;
                if (!ulong.TryParse(part.Trim(), NumberStyles.None, CultureInfo.InvariantCulture, out number))
                    throw new FormatException("not a processor number: \"" + part.Trim() + "\"");
                list.Add(number);
            }
            return list;
        }

        private static string Value(string[] args, ref int i)
        {
            if (i + 1 >= args.Length) throw new ArgumentException(args[i] + " needs a value");
            return args[++i];
        }
    }
}
