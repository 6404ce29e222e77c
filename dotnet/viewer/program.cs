using System;
using System.Windows.Forms;

namespace Quarn.Viewer
{
    internal static class Program
    {
        [STAThread]
        private static int Main(string[] args)
        {
            ViewerOptions options;
            try
            {
                options = ViewerOptions.Parse(args);
            }
            catch (ArgumentException e)
            {
                Console.Error.WriteLine("QuarnViewer: " + e.Message);
                return RunOutcome.BadCommandLine;
            }
            if (options.Help)
            {
                Console.Write(ViewerOptions.Usage);
                return 0;
            }
            Application.EnableVisualStyles();
            using (var form = new ViewerForm(options))
            {
                Application.Run(form);
                return form.ExitCode;
            }
        }
    }
}
