#pragma once

#include <QString>

// Texts the program writes into pages and scripts, kept as files under the
// resources folder (site-runtime/, preview/, mysql/, assistant/) so they can
// be read, edited and linted as what they are. Each is read once per process;
// a missing file reads as empty and is looked for again on the next call, so
// a test that points the resources folder elsewhere for a while leaves no
// empty text behind.
namespace ResourceText {

// The file's bytes as UTF-8 text, exactly.
QString text(const QString& relativePath);
// A PHP piece that stands inside larger files: the file's text without its
// first line, the "<?php" tag that lets the piece be linted on its own.
QString phpPiece(const QString& relativePath);

}  // namespace ResourceText
