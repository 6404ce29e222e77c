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
            catch (Exception e)
            {
                Console.Error.WriteLine("QuarnViewer: " + e.Message);
                return 2;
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
