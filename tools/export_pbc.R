# Writes, once, tests/data/pbc.csv: the Mayo Clinic primary biliary
# cirrhosis data of R's survival package (418 patients), with the names
# made valid here (alk.phos becomes alk_phos) and sex as 1 (f) or 0 (m).
# Run from the repository's top folder: Rscript tools/export_pbc.R
library(survival)
d <- pbc
names(d) <- gsub(".", "_", names(d), fixed=TRUE)
d$sex <- as.integer(d$sex == "f")
write.csv(d, "tests/data/pbc.csv", row.names=FALSE, na="")
