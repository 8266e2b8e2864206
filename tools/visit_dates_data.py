#!/usr/bin/env python3
"""Writes the visit-date fixtures of tests/programs/cases/visit_dates.

visit_dates.csv has one row per patient: the date of diagnosis (days from
1 January 1960), up to three visit dates (the first on the day of
diagnosis) with the marker value measured at each, the follow-up time in
days, the status and the age. visit_intervals.csv holds the same patients
as (start, stop] records in days from diagnosis: a record ends at each
later visit that falls before the end of follow-up, and each record
carries the level of the visit at its start, so that at every event time
a patient's marker is the value of the last visit before that time.
    python3 tools/visit_dates_data.py tests/programs/data
"""
import csv
import datetime
import os
import random
import sys

EPOCH = datetime.date(1960, 1, 1)


def main(folder):
    rng = random.Random(20261218)
    patients = []
    for pid in range(1, 41):
        diagnosis = datetime.date(2015, 1, 1) + datetime.timedelta(days=rng.randrange(0, 1200))
        diag = (diagnosis - EPOCH).days
        visits = [0]
        for _ in range(2):
            if rng.random() < 0.8:
                visits.append(visits[-1] + rng.randrange(20, 400))
        values = [round(rng.uniform(1, 9), 1) for _ in visits]
        time = rng.randrange(10, 900)
        status = 1 if rng.random() < 0.7 else 0
        age = rng.randrange(35, 80)
        patients.append((pid, diag, visits, values, time, status, age))
    with open(os.path.join(folder, "visit_dates.csv"), "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["id", "diagdate", "visit1", "visit2", "visit3", "value1", "value2", "value3", "time", "status",
                    "age"])
        for pid, diag, visits, values, time, status, age in patients:
            dates = [str(diag + v) for v in visits] + [""] * (3 - len(visits))
            marks = [str(v) for v in values] + [""] * (3 - len(values))
            w.writerow([pid, diag] + dates + marks + [time, status, age])
    with open(os.path.join(folder, "visit_intervals.csv"), "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["id", "start", "stop", "status", "age", "level"])
        for pid, diag, visits, values, time, status, age in patients:
            cuts = [v for v in visits if v < time]
            for k, start in enumerate(cuts):
                stop = cuts[k + 1] if k + 1 < len(cuts) else time
                w.writerow([pid, start, stop, status if stop == time else 0, age, values[k]])


if __name__ == "__main__":
    main(sys.argv[1])
