#!/usr/bin/env python3
"""The HTML report and its SVG graphs as a browser shows them.

Runs a program that makes every kind of graph (report_of_every_graph.tolma)
through tolma with --html, loads the report into headless Chromium with a
small script of our own at its end, and reads what that script measured
from the page's DOM (--dump-dom): every table and every graph is present
and visible, nothing is wider than the page, and every text of the graphs
is shown at least kSmallestText pixels high, inside its plot and clear of
the plot's other texts.

    check_report_in_browser.py TOLMA PROGRAM DATA_DIR CASES_DIR SCRATCH_DIR

Exits 77 (CTest's skip) with a message when no chromium is on PATH.
"""

import html
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
SMALLEST_TEXT = 8  # pixels
# A desktop browser's window: the page the report must fit.
WINDOW = (1280, 1024)
RUN_SECONDS = 40

# Every graph template the runtime draws; the program makes each of them.
GRAPHS = [
    "Survival", "CumHaz", "MCF", "CIF", "zphPlot", "CResidual", "CResidualPanel", "ScoreProcess",
    "Trace", "Autocorr", "AutoCorr", "Density", "TraceAutocorrDensity", "TracePanel", "AutoCorrPanel",
    "DensityPanel", "TraceAutocorr", "TraceDensity", "AutocorrDensity", "ROCCurve", "AUCPlot",
    "AUCDiffPlot", "LSMeanPlot", "DiffPlot",
]
# Tables the program's steps print, among the others.
TABLES = [
    "ModelInfo", "NObs", "ClassLevelInfo", "CensoredSummary", "FailureSummary", "ConvergenceStatus",
    "FitStatistics", "GlobalTests", "ParameterEstimates", "HazardRatios", "Type3Analysis", "zphTest",
    "FunctionalFormSupTest", "ProportionalHazardsSupTest", "Concordance", "AUC", "AUCDiff", "IAUC",
    "LSMeans", "Diffs", "PostSumInt", "ESS", "Geweke", "Heidelberger",
]

# Measured in the page once it is laid out: every table section and graph
# figure (its box, whether it shows), and every text of the graphs (its
# size as shown: the font size times the scale of the drawing around it;
# its box and its plot's box).
MEASURE = r"""
<pre id="layout-check"></pre>
<script>
(function () {
  const page = document.documentElement.clientWidth;
  const box = e => { const r = e.getBoundingClientRect();
                     return [r.left + scrollX, r.top + scrollY, r.right + scrollX, r.bottom + scrollY]; };
  const shown = e => { const s = getComputedStyle(e); const r = e.getBoundingClientRect();
                       return s.display !== 'none' && s.visibility !== 'hidden' && r.width > 0 && r.height > 0; };
  // A table section by its table, a graph by its drawing.
  const items = (sel, inner) => Array.from(document.querySelectorAll(sel)).map(e => {
      const content = e.querySelector(inner) || e;
      return {id: e.id, template: e.dataset.template || '', box: box(content), shown: shown(content),
              svg: e.querySelector('svg') !== null};
  });
  const texts = [];
  document.querySelectorAll('figure.graph').forEach((figure, g) => {
    figure.querySelectorAll('text').forEach(t => {
      if (!t.textContent.trim()) return;
      const m = t.getScreenCTM();
      const size = parseFloat(getComputedStyle(t).fontSize) * Math.hypot(m.a, m.b);
      texts.push({graph: figure.id, text: t.textContent, size: size, box: box(t),
                  plot: box(t.ownerSVGElement), plot_index: Array.from(
                      figure.querySelectorAll('svg')).indexOf(t.ownerSVGElement)});
    });
  });
  document.getElementById('layout-check').textContent = JSON.stringify({
      page: page, page_scroll: document.documentElement.scrollWidth,
      tables: items('section.table', 'table'), graphs: items('figure.graph', 'svg'),
      undrawn: items('section.graph', 'p'), texts: texts});
})();
</script>
"""


def run_browser(chromium, page, profile):
    command = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               "--user-data-dir=" + profile, "--window-size=%d,%d" % WINDOW]
    if os.geteuid() == 0:
        command.append("--no-sandbox")  # the sandbox refuses to start as root
    command += ["--dump-dom", "file://" + page]
    done = subprocess.run(command, capture_output=True, text=True, timeout=RUN_SECONDS)
    found = re.search(r'<pre id="layout-check">(.*?)</pre>', done.stdout, re.S)
    if not found or not found.group(1).strip():
        sys.exit("chromium gave no measurements (exit %d):\n%s" % (done.returncode, done.stderr[-2000:]))
    return json.loads(html.unescape(found.group(1)))


def overlap(a, b):
    width = min(a[2], b[2]) - max(a[0], b[0])
    height = min(a[3], b[3]) - max(a[1], b[1])
    return width > 1 and height > 1


def check(measured):
    faults = []
    page = measured["page"]
    if measured["page_scroll"] > page:
        faults.append("the page scrolls sideways: %d pixels wide in a window of %d" % (measured["page_scroll"], page))
    for kind in ("tables", "graphs"):
        for item in measured[kind]:
            if not item["shown"]:
                faults.append("%s is not shown" % item["id"])
            if item["box"][2] > page + 0.5:
                faults.append("%s reaches %.0f pixels, past the page's %d" % (item["id"], item["box"][2], page))
            if kind == "graphs" and not item["svg"]:
                faults.append("%s holds no drawing" % item["id"])
    for item in measured["undrawn"]:
        faults.append("the graph %s is described, not drawn" % item["template"])
    drawn = {g["template"].replace("Quor.Tolma.Graphics.", "") for g in measured["graphs"]}
    faults += ["no %s graph in the report" % t for t in GRAPHS if t not in drawn]
    printed = {t["template"].replace("Quor.Tolma.", "") for t in measured["tables"]}
    faults += ["no %s table in the report" % t for t in TABLES if t not in printed]
    by_plot = {}
    for t in measured["texts"]:
        where = "%s: \"%s\"" % (t["graph"], t["text"])
        if t["size"] < SMALLEST_TEXT:
            faults.append("%s is %.1f pixels high, under %d" % (where, t["size"], SMALLEST_TEXT))
        b, p = t["box"], t["plot"]
        if b[0] < p[0] - 1 or b[1] < p[1] - 1 or b[2] > p[2] + 1 or b[3] > p[3] + 1:
            faults.append("%s runs out of its plot" % where)
        by_plot.setdefault((t["graph"], t["plot_index"]), []).append(t)
    for texts in by_plot.values():
        for i, a in enumerate(texts):
            for b in texts[i + 1:]:
                if overlap(a["box"], b["box"]):
                    faults.append("%s: \"%s\" and \"%s\" overlap" % (a["graph"], a["text"], b["text"]))
    return faults


def main():
    tolma, program, data, cases, scratch = sys.argv[1:6]
    chromium = shutil.which("chromium")
    if chromium is None:
        print("SKIPPED: no chromium on PATH (make test installs it: apt-get install chromium)")
        return SKIP
    os.makedirs(scratch, exist_ok=True)
    report = os.path.join(scratch, "report.html")
    ran = subprocess.run([tolma, "--work", data, "--lib", "cases=" + cases, "--html", report, program],
                         capture_output=True, text=True, timeout=RUN_SECONDS)
    if ran.returncode != 0:
        sys.exit("tolma exited with %d:\n%s" % (ran.returncode, ran.stderr[-4000:]))
    with open(report, encoding="utf-8") as f:
        document = f.read()
    if "</body>" not in document:
        sys.exit("the report has no end of body")
    page = os.path.join(scratch, "measured_report.html")
    with open(page, "w", encoding="utf-8") as f:
        f.write(document.replace("</body>", MEASURE + "</body>", 1))
    with tempfile.TemporaryDirectory(prefix="chromium-profile-") as profile:
        measured = run_browser(chromium, page, profile)
    faults = check(measured)
    print("%d tables, %d graphs, %d texts of graphs measured in a window %d pixels wide"
          % (len(measured["tables"]), len(measured["graphs"]), len(measured["texts"]), measured["page"]))
    for fault in faults:
        print("FAULT: " + fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
