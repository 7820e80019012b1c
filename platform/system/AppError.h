#pragma once
#include <stdexcept>
#include <string>

namespace platform {

// The error a reusable class raises when it refuses misuse: a number and a short English text.
class AppError : public std::runtime_error {
 public:
  AppError(int number, const std::string& text) : std::runtime_error(text), number_(number) {}
  int number() const noexcept { return number_; }

 private:
  int number_;
};

}  // namespace platform
