#!/usr/bin/env python3
"""Writes the data sets of the end-to-end cases whose work is shared among
threads (tests/programs/cases/threads_*) and of paged_data_not_in_core, too
large to keep in the repository; the build writes them into its tree:
    python3 tools/threaded_program_data.py FOLDER

Each is a stratum of records in a fixed pseudo-random pattern: 400
distinct times, three records in four events, a covariate x1 that rises
with the time and x2 unrelated to it. Their sizes are just past the sizes
at which the work goes to threads:
  - large_stratum.csv, 210,000 records: the stratum's sort ranks its two
    keys on threads only past 174,762 records (below, both copies of the
    keys fit the 8 MB of a radix sort on one thread) and reads its
    records of 40 bytes on threads only from 8 MB of them (209,716
    records); the fit walks it in chunks (from 20,000 records) and
    centres it on the threads (from 16,384); its 4 MB are read in some
    thirty stretches of 128 KB. Its column `site` is numeric but in its
    last record, so that every stretch before it is parsed again for its
    texts, on threads too.
  - quoted_notes.csv, 12,000 records: its 340 KB are read in three
    stretches, and its last column, a quoted text across two lines, puts
    a line feed at most guessed cuts inside quotes, so that it is read
    again in order, stretch after stretch parsed on the threads as the
    reading goes on.
  - discrete_stratum.csv, 2,600 records: a DISCRETE fit walks it in two
    chunks (from 2,048 records).
  - event_time_stratum.csv, 180 records: with a covariate computed from
    the time, its risk sets laid out per event time hold some 12,000
    records in all, which an EFRON fit walks in chunks of event times
    (from 8,192).
  - followed_time_stratum.csv, 9,000 records: with a covariate that
    switches once at a waiting time (every third record waits for ever),
    which the statements compute by comparing the time alone, its records
    are read again at every event time, and once the first walk has kept
    both rows of every record an EFRON fit walks them in chunks of event
    times (from 8,192 records).
  - last_read_stratum.csv, 600,000 records: a plain fit's last read of
    it hands back the memory of its columns a large page of each (262,144
    values) at a time, several times over.
  - paged_stratum.csv, 30,000 records: a stratum walked in chunks (from
    20,000 records) whether its records are held in memory or read from
    the work file (NOTINCORE).
"""
import os
import sys

SETS = {"large_stratum": 210000, "quoted_notes": 12000, "discrete_stratum": 2600, "event_time_stratum": 180,
        "paged_stratum": 30000, "last_read_stratum": 600000, "followed_time_stratum": 9000}


def record(i):
    time = 1 + (i * 7919) % 400
    status = 1 if i % 4 != 0 else 0
    x1 = time - 200 + ((i * 37) % 101 - 50) * 2  # hundredths, rising with the time
    x2 = ((i * 53) % 17) * 25 - 200  # hundredths
    return f"{time},{status},{x1 / 100:.2f},{x2 / 100:.2f}"


# The last column of a data set, by its name, for record i of n.
LAST_COLUMNS = {
    "large_stratum": ("site", lambda i, n: "late" if i == n - 1 else str(1 + i % 7)),
    "quoted_notes": ("note", lambda i, n: '"visit\nnote"'),
    "followed_time_stratum": ("wait", lambda i, n: "." if i % 3 == 0 else str(1 + (i * 131) % 399)),
}


def write(folder, name, records):
    last = LAST_COLUMNS.get(name)
    path = os.path.join(folder, name + ".csv")
    with open(path + ".part", "w", newline="") as out:
        out.write("time,status,x1,x2" + ("," + last[0] if last else "") + "\n")
        for i in range(records):
            line = record(i)
            if last:
                line += "," + last[1](i, records)
            out.write(line + "\n")
    os.replace(path + ".part", path)


def main(folder):
    os.makedirs(folder, exist_ok=True)
    for name, records in SETS.items():
        write(folder, name, records)


if __name__ == "__main__":
    main(sys.argv[1])
