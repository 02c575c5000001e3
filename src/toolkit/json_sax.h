// A SAX handler base that bounds the nesting depth and keeps the parser's
// error text; the settings reader and json_parse_bounded build on it.
#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

class json_bounded_sax : public nlohmann::json_sax<nlohmann::ordered_json> {
 public:
  using json = nlohmann::ordered_json;

  explicit json_bounded_sax(int max_depth) : max_depth_(max_depth) {}

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(json::number_integer_t) override { return true; }
  bool number_unsigned(json::number_unsigned_t) override { return true; }
  bool number_float(json::number_float_t, const std::string&) override { return true; }
  bool string(std::string&) override { return true; }
  bool binary(json::binary_t&) override { return false; }
  bool key(std::string&) override { return true; }
  bool start_object(std::size_t) override { return enter(); }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override { return enter(); }
  bool end_array() override { return leave(); }
  bool parse_error(std::size_t, const std::string&, const json::exception& ex) override {
    error_ = ex.what();
    // "[json.exception.parse_error.101] parse error at line 1, column 5: ..." -> "line 1, column 5: ..."
    const std::string lead = "parse error at ";
    size_t at = error_.find(lead);
    if (at != std::string::npos) error_.erase(0, at + lead.size());
    return false;
  }

  int depth() const { return depth_; }
  const std::string& error() const { return error_; }

 protected:
  // Derived handlers that refuse a value say why here.
  bool refuse(const std::string& why) {
    if (error_.empty()) error_ = why;
    return false;
  }

 private:
  bool enter() {
    if (++depth_ > max_depth_) return refuse("nested deeper than " + std::to_string(max_depth_) + " levels");
    return true;
  }
  bool leave() {
    --depth_;
    return true;
  }

  int max_depth_;
  int depth_ = 0;
  std::string error_;
};
