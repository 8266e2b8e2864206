/*
 * Gives the two exported entries access to the module's static records.
 */
#pragma once

#include "module_records.h"

const ImageInformation* image_information();
VersionRecord version_record();
