// The search engine's character tables: PCRE2 treats the letters of the
// log's single-byte code page as letters (in Windows-1251, case-insensitive
// matching folds А-Я with а-я and Ё with ё), and \w, [:alpha:] and the other
// classes take them in, as they do the Latin ones.
#pragma once

#include "document/code_page.h"

namespace kesh {

// Built once, on first use, and kept for the life of the process. Pass to
// pcre2_set_character_tables.
const unsigned char* cp1251CharacterTables();

// The same for any single-byte code page: its Latin-1 or Cyrillic letters
// fold and count as letters.
const unsigned char* codePageCharacterTables(CodePage page);

// The case folding the tables use, for other code that compares text the
// same way: Latin and Cyrillic capitals map to their small letters.
unsigned char cp1251ToLower(unsigned char byte);

}  // namespace kesh
