/*
 * Holds preferences in one map behind one mutex. The typed getters go through Read and the typed
 * setters through Set. The mutex is not recursive, so a method that holds it must not call another
 * that locks. Changes bump the revision before the lock is released.
 */
#include "engine/prefs/MemoryPreferenceStore.h"

namespace tether {

// A value of another type is not converted: after SetFloat with 1.0, GetInt on the same key gives
// the fallback 0.
template <class T>
T MemoryPreferenceStore::Read(std::string_view key, T fallback) const {
    std::lock_guard lock(_mutex);
    auto it = _values.find(key);
    if (it == _values.end()) return fallback;
    const T* value = std::get_if<T>(&it->second);
    return value ? *value : fallback;
}

std::int32_t MemoryPreferenceStore::GetInt(std::string_view key) const {
    return Read<std::int32_t>(key, 0);
}
float MemoryPreferenceStore::GetFloat(std::string_view key) const {
    return Read<float>(key, 0.0f);
}
std::string MemoryPreferenceStore::GetString(std::string_view key) const {
    return Read<std::string>(key, {});
}

void MemoryPreferenceStore::SetInt(std::string_view key, std::int32_t value) {
    Set(key, value);
}
void MemoryPreferenceStore::SetFloat(std::string_view key, float value) {
    Set(key, value);
}
void MemoryPreferenceStore::SetString(std::string_view key, std::string_view value) {
    Set(key, std::string(value));
}

void MemoryPreferenceStore::Set(std::string_view key, Value value) {
    std::lock_guard lock(_mutex);
    // Looked up by view, so a string is built for a new key only.
    auto it = _values.find(key);
    if (it == _values.end()) {
        _values.emplace(std::string(key), std::move(value));
    } else {
        it->second = std::move(value);
    }
    // Storing an equal value moves the revision too.
    Changed();
}

// The result tells whether the key exists, whatever its type: a key holding an int returns true
// and leaves the string empty. Assigning lets the caller's buffer be reused.
bool MemoryPreferenceStore::CopyString(std::string_view key, std::string& into) const {
    std::lock_guard lock(_mutex);
    auto it = _values.find(key);
    const std::string* value =
        it == _values.end() ? nullptr : std::get_if<std::string>(&it->second);
    if (value) {
        into.assign(*value);
    } else {
        into.clear();
    }
    return it != _values.end();
}

bool MemoryPreferenceStore::HasKey(std::string_view key) const {
    std::lock_guard lock(_mutex);
    return _values.find(key) != _values.end();
}

void MemoryPreferenceStore::DeleteKey(std::string_view key) {
    std::lock_guard lock(_mutex);
    auto it = _values.find(key);
    // Deleting an absent key leaves the revision alone.
    if (it == _values.end()) return;
    _values.erase(it);
    Changed();
}

void MemoryPreferenceStore::Clear() {
    std::lock_guard lock(_mutex);
    _values.clear();
    Changed();
}

MemoryPreferenceStore::Values MemoryPreferenceStore::Snapshot() const {
    std::lock_guard lock(_mutex);
    return _values;
}

// Readers find either the old set or the new one, not a mixture.
void MemoryPreferenceStore::Replace(Values values) {
    std::lock_guard lock(_mutex);
    _values = std::move(values);
    Changed();
}

}  // namespace tether
