#!/usr/bin/env python3
"""Writes tests/programs/data/strata_missing_covariate.csv.

1,400 subjects in 4 strata of 350 (g), two covariates (x1 continuous, x2
binary), exponential event times with the hazard exp(0.5 x1 - 0.4 x2) and
uniform censoring. x2 is missing on 44 rows: 41 spread at random and, in
each of the first three strata, the row with the shortest time. The passes
over a stratum visit its rows by descending time, so those three rows are
the last of their strata, and the row after each is the first of the next
stratum; the OUT= statistics of such a row are all missing.
    python3 tools/strata_missing_covariate_data.py tests/programs/data
"""
import csv
import math
import os
import random
import sys

STRATA = 4
PER_STRATUM = 350
SPREAD_MISSING = 41


def main(folder):
    rng = random.Random(20260414)
    rows = []
    for g in range(1, STRATA + 1):
        for _ in range(PER_STRATUM):
            x1 = round(rng.gauss(0, 1), 3)
            x2 = 1 if rng.random() < 0.5 else 0
            rate = 0.01 * g * math.exp(0.5 * x1 - 0.4 * x2)
            event_time = rng.expovariate(rate)
            censor_time = rng.uniform(0, 250)
            time = round(min(event_time, censor_time), 2) + 0.01
            status = 1 if event_time <= censor_time else 0
            rows.append([g, time, status, x1, x2])
    missing = set()
    for g in range(1, STRATA):
        members = [i for i, r in enumerate(rows) if r[0] == g]
        missing.add(min(members, key=lambda i: rows[i][1]))
    while len(missing) < SPREAD_MISSING + STRATA - 1:
        missing.add(rng.randrange(len(rows)))
    with open(os.path.join(folder, "strata_missing_covariate.csv"), "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["g", "time", "status", "x1", "x2"])
        for i, (g, time, status, x1, x2) in enumerate(rows):
            w.writerow([g, f"{time:.2f}", status, x1, "." if i in missing else x2])


if __name__ == "__main__":
    main(sys.argv[1])
