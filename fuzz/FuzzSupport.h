#pragma once
// What the fuzz targets share: a scratch folder for the files a reader wants
// on disk, and the one entry point every target defines.

#include "KalvoErrors.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

// The scratch folder of this run, made once.
QString FuzzFolder();
// Writes the bytes to the named file in the scratch folder and returns its path.
QString FuzzFile(const QString& name, const uint8_t* data, size_t size);
// Empties the scratch folder's subfolder (what an unpacking wrote).
void ClearFuzzFolder(const QString& subfolder);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
