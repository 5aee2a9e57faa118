#pragma once

#include <QChar>
#include <QHash>
#include <QRegularExpression>
#include <QString>

// The byte-level tokenizer of the Core AI variant (VarnelithCoreModelCoreAI).
// Declared only; the loaded model uses the runtime's tokenizer.
struct VarnelithCoreTokenizer {
    QHash<QString, int> vocab;        // token text -> id
    QHash<QString, int> ranks;        // merge text -> rank
    QHash<int, QString> idToToken;    // id -> token text
    QHash<QString, int> addedTokens;  // added token text -> id
    QHash<quint8, QChar> byteEncoder;  // byte -> printable character
    QHash<QChar, quint8> byteDecoder;  // printable character -> byte
    QRegularExpression pretokenRegex;
};
