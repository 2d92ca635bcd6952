/*
 * Collects "--name" options into a map of strings and converts them to numbers on request. Parse
 * must run first; it checks names against the caller's two sets, while ranges are checked only
 * when GetDouble or GetInt is called.
 */
#include "Options.h"

#include <stdexcept>

namespace tether {

bool Options::Parse(const std::vector<std::string>& args, const std::set<std::string>& valued,
                    const std::set<std::string>& flags, std::string& error) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::string value;
        bool inlineValue = false;
        if (arg.rfind("--", 0) != 0) {
            error = "unexpected argument \"" + arg + "\"";
            return false;
        }
        // Splits at the first "=", so the value may contain more of them. "--name=" gives an empty
        // value, which still counts as given.
        if (auto eq = arg.find('='); eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            inlineValue = true;
        }
        std::string name = arg.substr(2);
        if (flags.count(name)) {
            if (inlineValue) {
                error = "--" + name + " takes no value";
                return false;
            }
            // Flags are stored as "1" so that Has finds them. Repeating an option overwrites its
            // earlier value.
            _values[name] = "1";
        } else if (valued.count(name)) {
            if (!inlineValue) {
                if (i + 1 >= args.size()) {
                    error = "--" + name + " needs a value";
                    return false;
                }
                // The next argument is taken as it stands, even when it starts with "--", and the
                // loop then skips it.
                value = args[++i];
            }
            _values[name] = value;
        } else {
            error = "unknown option --" + name;
            return false;
        }
    }
    return true;
}

std::string Options::Get(const std::string& name, const std::string& fallback) const {
    auto it = _values.find(name);
    return it == _values.end() ? fallback : it->second;
}

bool Options::GetDouble(const std::string& name, double fallback, double min, double max,
                        double& out, std::string& error) const {
    // The fallback is returned without a range check.
    out = fallback;
    if (!Has(name)) return true;
    std::string text = Get(name);
    try {
        std::size_t used = 0;
        out = std::stod(text, &used);
        // Trailing text such as "5x" is thrown into the same handler as text that is no number at
        // all.
        if (used != text.size()) throw std::invalid_argument(text);
    } catch (const std::exception&) {
        error = "--" + name + ": expected a number, got \"" + text + "\"";
        return false;
    }
    // Written as a negated "inside" test so that NaN, for which every comparison is false, is
    // refused too.
    if (!(out >= min && out <= max)) {
        error = "--" + name + ": " + text + " is out of range (" + std::to_string(min) + " to " +
                std::to_string(max) + ")";
        return false;
    }
    return true;
}

bool Options::GetInt(const std::string& name, long long fallback, long long min, long long max,
                     long long& out, std::string& error) const {
    out = fallback;
    if (!Has(name)) return true;
    std::string text = Get(name);
    try {
        std::size_t used = 0;
        // "2.5" stops at the point after one character, so it is refused instead of being cut to
        // 2.
        out = std::stoll(text, &used);
        if (used != text.size()) throw std::invalid_argument(text);
    } catch (const std::exception&) {
        error = "--" + name + ": expected an integer, got \"" + text + "\"";
        return false;
    }
    if (out < min || out > max) {
        error = "--" + name + ": " + text + " is out of range";
        return false;
    }
    return true;
}

}  // namespace tether
