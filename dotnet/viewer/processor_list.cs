using System;
using System.Collections.Generic;
using System.Globalization;
using System.Text;

namespace Quarn.Viewer
{
    /// <summary>A processor list that cannot be read; the message is meant for the person who typed it.</summary>
    internal sealed class ProcessorListException : FormatException
    {
        public ProcessorListException(string message) : base(message)
        {
        }
    }

    /// <summary>
    /// Processor lists as the quarn command reads them: comma-separated numbers and inclusive
    /// ranges such as "0-3,8,10-11", in the order given, repeats kept (several workers may share
    /// a processor). No spaces, signs or empty items.
    /// </summary>
    internal static class ProcessorList
    {
        // Far above any machine's processor count, and small enough that a range never makes a
        // list that does not fit in memory.
        public const ulong LargestProcessor = 65535;

        // The most entries a run takes (the library's QUARN_MAX_WORKERS): one worker each.
        public const int MostEntries = 4096;

        public static List<ulong> Parse(string text)
        {
            if (string.IsNullOrEmpty(text)) throw new ProcessorListException("the processor list is empty");
            var processors = new List<ulong>();
            foreach (string item in text.Split(','))
            {
                if (item.Length == 0)
                    throw new ProcessorListException("the processor list \"" + text + "\" has an empty item");
                int position = 0;
                ulong first = ReadNumber(item, ref position);
                ulong last = first;
                if (position < item.Length && item[position] == '-')
                {
                    ++position;
                    last = ReadNumber(item, ref position);
                    if (last < first) throw new ProcessorListException("the range \"" + item + "\" runs backwards");
                }
                if (position != item.Length) throw NotANumber(item);
                if (last - first >= (ulong)(MostEntries - processors.Count))
                {
                    throw new ProcessorListException("the processor list \"" + text + "\" has more than " +
                                                     MostEntries + " entries (one worker each)");
                }
                for (ulong processor = first; processor <= last; ++processor) processors.Add(processor);
            }
            return processors;
        }

        /// <summary>
        /// The shortest text that Parse reads back as the same list: ascending runs of three or
        /// more consecutive processors become ranges ("0-3,8,10,11").
        /// </summary>
        public static string Format(IList<ulong> processors)
        {
            var text = new StringBuilder();
            int i = 0;
            while (i < processors.Count)
            {
                int end = i + 1;
                while (end < processors.Count && processors[end] == processors[end - 1] + 1) ++end;
                if (text.Length > 0) text.Append(',');
                if (end - i >= 3)
                {
                    text.Append(processors[i].ToString(CultureInfo.InvariantCulture)).Append('-')
                        .Append(processors[end - 1].ToString(CultureInfo.InvariantCulture));
                }
                else
                {
                    for (int k = i; k < end; ++k)
                    {
                        if (k > i) text.Append(',');
                        text.Append(processors[k].ToString(CultureInfo.InvariantCulture));
                    }
                }
                i = end;
            }
            return text.ToString();
        }

        /// <summary>
        /// The warning for a list that names some processor more than once, or null for one that
        /// does not: workers that share a processor take turns on it, so the score measures
        /// something else than one worker per processor and cannot be compared with others.
        /// </summary>
        public static string RepeatWarning(IList<ulong> processors)
        {
            var distinct = new HashSet<ulong>(processors);
            if (distinct.Count == processors.Count) return null;
            return string.Format(CultureInfo.InvariantCulture,
                "Warning: the processor list repeats processors ({0} workers on {1} processors), so this " +
                "score cannot be compared with scores of one worker per processor.", processors.Count, distinct.Count);
        }

        // Only the ASCII digits: char.IsDigit would also take the digits of other scripts.
        private static ulong ReadNumber(string item, ref int position)
        {
            int start = position;
            ulong value = 0;
            while (position < item.Length && item[position] >= '0' && item[position] <= '9')
            {
                value = value * 10 + (ulong)(item[position] - '0');
                if (value > LargestProcessor)
                {
                    throw new ProcessorListException("processor number in \"" + item + "\" is too large (at most " +
                                                     LargestProcessor.ToString(CultureInfo.InvariantCulture) + ")");
                }
                ++position;
            }
            if (position == start) throw NotANumber(item);
            return value;
        }

        private static ProcessorListException NotANumber(string item)
        {
            return new ProcessorListException("\"" + item + "\" is not a processor number or a range such as 0-3");
        }
    }
}
