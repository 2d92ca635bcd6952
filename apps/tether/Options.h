#pragma once
// Command-line options of the tether commands.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tether {

// "--name value" and "--flag" options after the command word. Unknown options are errors.
class Options {
  public:
    // valued: options that take a value; flags: options that do not.
    bool Parse(const std::vector<std::string>& args, const std::set<std::string>& valued,
               const std::set<std::string>& flags, std::string& error);

    bool Has(const std::string& name) const { return _values.count(name) > 0; }
    std::string Get(const std::string& name, const std::string& fallback = {}) const;
    // Numeric options: false with error set when the value is not a number in range.
    bool GetDouble(const std::string& name, double fallback, double min, double max, double& out,
                   std::string& error) const;
    bool GetInt(const std::string& name, long long fallback, long long min, long long max,
                long long& out, std::string& error) const;

  private:
    std::map<std::string, std::string> _values;
};

}  // namespace tether
