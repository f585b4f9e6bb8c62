// SPDX-License-Identifier: MIT
#include "line_walk.h"

#include <getopt.h>

#include <algorithm>
#include <iterator>

namespace zav {
namespace {

// getopt_long's code of the first long option; a short option's is its letter.
constexpr int kFirstLong = 256;
constexpr std::size_t kRunOptionCount = std::size(kRunOptions);

// A short option is a flag: "-nq" is a cluster of flags, never a flag and a value.
static_assert(std::ranges::all_of(kRunOptions, [](const RunOption& option) {
  return option.short_name == 0 || option.value_name.empty();
}));

// "-" first: operands come back in their place, with the code 1, whatever
// POSIXLY_CORRECT says; ":" then: a missing value comes back as ':', and
// getopt_long prints nothing.
const char* ShortOptions() {
  static const std::string letters = [] {
    std::string text = "-:";
    for (const RunOption& option : kRunOptions)
      if (option.short_name) text += option.short_name;
    return text;
  }();
  return letters.c_str();
}

// The run options, then the steps, in their tables' order.
const option* LongOptions() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const RunOption& o : kRunOptions) all.emplace_back(o.spelling);
    for (const OptionInfo& o : kOptionTable) all.emplace_back(o.spelling);
    return all;
  }();
  static const std::vector<option> table = [] {
    std::vector<option> all;
    for (std::size_t i = 0; i < names.size(); ++i) {
      const bool value = i < kRunOptionCount
                             ? !kRunOptions[i].value_name.empty()
                             : kOptionTable[i - kRunOptionCount].type != OptionInfo::Type::kFlag;
      all.push_back({names[i].c_str(), value ? required_argument : no_argument, nullptr,
                     kFirstLong + int(i)});
    }
    all.push_back({});
    return all;
  }();
  return table.data();
}

LineOption LongOption(int code) {
  const auto index = std::size_t(code - kFirstLong);
  if (index < kRunOptionCount) return {&kRunOptions[index], nullptr};
  return {nullptr, &kOptionTable[index - kRunOptionCount]};
}

const RunOption* ShortOption(int letter) {
  const auto* found = std::find_if(std::begin(kRunOptions), std::end(kRunOptions),
                                   [letter](const RunOption& o) { return o.short_name == letter; });
  return letter != 0 && found != std::end(kRunOptions) ? found : nullptr;
}

// "--name" or "--name=value" spells exactly `spelling`.
bool SpelledWhole(std::string_view argument, std::string_view spelling) {
  argument.remove_prefix(2);
  return argument.substr(0, argument.find('=')) == spelling;
}

}  // namespace

LineWalk::LineWalk(int argc, const char* const* argv) : arguments_(argv, argv + argc) {
  for (std::string& argument : arguments_) argv_.push_back(argument.data());
  argv_.push_back(nullptr);
  optind = 0;  // getopt_long starts afresh, forgetting any walk before
  opterr = 0;
}

LineItem LineWalk::Next() {
  if (!in_cluster_) at_ = std::max(optind, 1);
  const int code =
      ::getopt_long(int(arguments_.size()), argv_.data(), ShortOptions(), LongOptions(), nullptr);
  in_cluster_ = false;
  LineItem item;
  if (code == -1) return item;
  item.argument = arguments_[std::size_t(at_)];
  if (code == 1) {
    item.kind = LineItem::Kind::kOperand;
    item.value = optarg;
    return item;
  }
  const bool failed = code == '?' || code == ':';
  const int found = failed ? optopt : code;
  item.kind = LineItem::Kind::kUnknown;
  if (found < kFirstLong) {
    const RunOption* short_option = failed ? nullptr : ShortOption(found);
    if (!short_option) return item;
    in_cluster_ = optind == at_;
    item.kind = LineItem::Kind::kOption;
    item.option = {short_option, nullptr};
    return item;
  }
  item.option = LongOption(found);
  if (!SpelledWhole(item.argument, item.option.Spelling())) return item;
  if (failed) {
    item.kind = code == ':' ? LineItem::Kind::kValueMissing : LineItem::Kind::kValueRefused;
    return item;
  }
  item.value = optarg ? optarg : "";
  const bool apart = optind == at_ + 2;
  item.kind =
      apart && item.value.starts_with('-') ? LineItem::Kind::kValueDashed : LineItem::Kind::kOption;
  return item;
}

std::vector<std::string> LineWalk::Rest() const {
  const auto first = std::min(std::size_t(std::max(optind, 1)), arguments_.size());
  return {arguments_.begin() + std::ptrdiff_t(first), arguments_.end()};
}

}  // namespace zav
