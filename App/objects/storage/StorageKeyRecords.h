// The storage format of a tagged record in a registry key: writing a record into a key and
// reading a key back into a record.
//
// Each field is a value of the key named by its tag's text (one to four characters):
// - a 32-bit integer: a REG_DWORD value named by the tag;
// - a text: a REG_SZ value named by the tag, with its terminating zero;
// - an array of 32-bit values: a REG_DWORD value named "[TAG]" with the number of elements, and
//   one REG_DWORD value named "TAG[i]" per element (decimal i from 0);
// - a nested record: the subkey "~TAG", holding the nested record the same way.
// Other field types cannot be stored, and the record id is not stored.
#pragma once

class CRegKeyHandle;
class CTaggedRecord;

// Writes the fields in record order; values the key has and the record does not stay. Stops at
// the first field that cannot be stored or written and answers false; the fields before it stay
// written.
[[nodiscard]] bool WriteRecordToKey(CRegKeyHandle& key, const CTaggedRecord& record);

// Adds the key's values to the record (in the registry's value order), then its nested records
// (in subkey order). A value or subkey name that breaks the format, an array count larger than
// the key's values, or a registry error answers false; the fields read before it stay.
[[nodiscard]] bool ReadRecordFromKey(CRegKeyHandle& key, CTaggedRecord& record);
