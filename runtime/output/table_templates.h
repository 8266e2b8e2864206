// The host's table templates, as far as the runtime renders them: from a
// closed instance's template name and dynamic variables, how each column is
// shown in the listing and the HTML report (formats, hidden columns,
// headers, texts for special missing values), the line under its title, and
// the texts that its dynamic variables give as its title or its footnotes.
// The rows themselves are not changed: the CSV files keep every value.
#pragma once

#include "output/output_records.h"

namespace rt {

void apply_table_template(TableRecord& record);

}  // namespace rt
