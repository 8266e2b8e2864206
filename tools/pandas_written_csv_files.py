#!/usr/bin/env python3
"""Writes the pandas data sets of tests/programs/cases/csv_written_by_r_and_pandas.

Reads tests/programs/data/lung_fwrite.csv (tools/r_written_csv_files.R) as
pandas reads a CSV file, every empty cell a missing value (NaN), and writes
it back as pandas writes one, its integer columns that hold a missing value
now floating point ("74.0"):
    tests/programs/data/lung_pandas.csv      to_csv's defaults: the index
        first under an empty name (0 to 227), a missing value empty;
    tests/programs/data/lung_pandas_nan.csv  no index, a missing value
        written NaN (na_rep="NaN"), in the character column too.
Needs pandas (Debian's python3-pandas). Run from the repository's top folder:
    /usr/bin/python3 tools/pandas_written_csv_files.py
"""
import pandas

frame = pandas.read_csv("tests/programs/data/lung_fwrite.csv")
frame.to_csv("tests/programs/data/lung_pandas.csv")
frame.to_csv("tests/programs/data/lung_pandas_nan.csv", index=False, na_rep="NaN")
