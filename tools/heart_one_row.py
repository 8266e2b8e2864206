#!/usr/bin/env python3
"""Writes the heart transplant study in one-row-per-patient form.

tests/data/heart.csv holds the study as (start, stop] records: a patient
who received a transplant has one record (0, w] with transplant 0 and one
(w, stop] with transplant 1, w the waiting time. The one-row form keeps the
patient's waiting time (empty when there was no transplant), follow-up
time and status, and the fixed covariates, copied as they stand, so that a
model whose transplant covariate programming statements compute from the
waiting time ("0 while futime <= waittime, then 1") fits the same partial
likelihood as the (start, stop] records:
    python3 tools/heart_one_row.py tests/data/heart.csv tests/data/heart_one_row.csv
"""
import csv
import sys


def main(source, target):
    patients = {}
    for row in csv.DictReader(open(source, newline="")):
        patients.setdefault(row["id"], []).append(row)
    with open(target, "w", newline="") as out:
        out.write("id,waittime,futime,fustat,age,year,surgery\n")
        for pid, rows in patients.items():
            rows.sort(key=lambda r: float(r["start"]))
            first, last = rows[0], rows[-1]
            assert first["start"] == "0" and len(rows) <= 2
            if len(rows) == 2:
                assert first["stop"] == last["start"] and first["transplant"] == "0"
            assert all(r[k] == first[k] for r in rows for k in ("age", "year", "surgery"))
            wait = next((r["start"] for r in rows if r["transplant"] == "1"), "")
            out.write(",".join([pid, wait, last["stop"], last["event"], first["age"], first["year"],
                                first["surgery"]]) + "\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
