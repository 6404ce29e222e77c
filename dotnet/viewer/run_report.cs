using System;
using System.Collections.Generic;
using System.Globalization;
using System.Text.RegularExpressions;

namespace Quarn.Viewer
{
    /// <summary>One worker's line of the library's run report.</summary>
    internal sealed class WorkerReport
    {
        public int Thread;
        public double BusySeconds;
        public long Workloads;
    }

    /// <summary>
    /// The run report the library sends as log lines at the end of a run: one line per worker,
    /// "Thread N seconds S completed workloads: R", then "Total: T", "Min: T", "Max: T" and
    /// "Mean: T" in busy seconds. Lines of another form are kept as they are.
    /// </summary>
    internal sealed class RunReport
    {
        private static readonly Regex WorkerLine = new Regex(
            @"^Thread (\d+) seconds (\S+) completed workloads: (\d+)$", RegexOptions.CultureInvariant);
        private static readonly Regex SummaryLine = new Regex(
            @"^(Total|Min|Max|Mean): (\S+)$", RegexOptions.CultureInvariant);

        public readonly List<WorkerReport> Workers = new List<WorkerReport>();
        public readonly Dictionary<string, double> Summary = new Dictionary<string, double>();
        public readonly List<string> OtherLines = new List<string>();

        public void Add(string line)
        {
            line = line ?? "";
            double seconds;
            Match worker = WorkerLine.Match(line);
            if (worker.Success && TryParseSeconds(worker.Groups[2].Value, out seconds))
            {
                Workers.Add(new WorkerReport
                {
                    Thread = int.Parse(worker.Groups[1].Value, CultureInfo.InvariantCulture),
                    BusySeconds = seconds,
                    Workloads = long.Parse(worker.Groups[3].Value, CultureInfo.InvariantCulture),
                });
                return;
            }
            Match summary = SummaryLine.Match(line);
            if (summary.Success && TryParseSeconds(summary.Groups[2].Value, out seconds))
            {
                Summary[summary.Groups[1].Value] = seconds;
                return;
            }
            OtherLines.Add(line);
        }

        /// <summary>"min 3.62 s, mean 3.63 s, max 3.66 s", or null before the summary lines came.</summary>
        public string BusySummary()
        {
            double min, mean, max;
            if (!Summary.TryGetValue("Min", out min) || !Summary.TryGetValue("Mean", out mean) ||
                !Summary.TryGetValue("Max", out max))
                return null;
            return string.Format(CultureInfo.InvariantCulture, "min {0} s, mean {1} s, max {2} s",
                                 Seconds(min), Seconds(mean), Seconds(max));
        }

        public static string Seconds(double seconds)
        {
            return seconds.ToString("0.00", CultureInfo.InvariantCulture);
        }

        private static bool TryParseSeconds(string text, out double seconds)
        {
            return double.TryParse(text, NumberStyles.Float, CultureInfo.InvariantCulture, out seconds);
        }
    }

    /// <summary>How a run ended, in the exit statuses of the quarn command.</summary>
    internal static class RunOutcome
    {
        public const int Verified = 0;
        public const int Failure = 1;
        public const int BadCommandLine = 2;
        public const int WrongPicture = 3;

        /// <summary>
        /// Verified only for a run that gave a score and whose picture the library verified; a
        /// wrong picture of a finished run is 3 (the machine computed wrongly); a run that failed,
        /// was stopped or was refused (score below zero) is 1, whatever its picture.
        /// </summary>
        public static int ExitStatus(bool failed, float score, bool pictureVerified)
        {
            if (failed || score < 0.0f) return Failure;
            return pictureVerified ? Verified : WrongPicture;
        }

        /// <summary>The score in whole points.</summary>
        public static string Points(float score)
        {
            return Math.Round((double)score, MidpointRounding.AwayFromZero).ToString("0", CultureInfo.InvariantCulture);
        }

        /// <summary>One line on the picture: verified, or how many rows are wrong and the first.</summary>
        public static string Verdict(bool verified, bool sizeMatches, long wrongRows, long height, long firstWrongRow)
        {
            if (verified) return "Picture verified: identical to the correct picture";
            if (!sizeMatches) return "Picture wrong: it does not have the correct picture's size";
            return string.Format(CultureInfo.InvariantCulture,
                                 "Picture wrong: {0} of {1} rows differ from the correct picture (first: row {2})",
                                 wrongRows, height, firstWrongRow);
        }
    }
}
