#pragma once

#include <functional>
#include <string>
#include <vector>

#include "jobs/MyComicCell.h"

// A job whose fetchers record their calls and answer what a test asks of
// them, without any network.
class FakeJob : public jobs::MyComicCell {
 public:
  using jobs::MyComicCell::MyComicCell;

  std::vector<std::string> calls;
  // Runs inside every fetcher; its result is the fetcher's.
  std::function<bool(FakeJob&)> fetch = [](FakeJob&) { return false; };

  bool getIssuu(const std::string& address) override { return record("issuu", address); }
  bool getYouKioskex(const std::string& address) override { return record("youkioskex", address); }
  bool getYouKioske(const std::string& address) override { return record("youkioske", address); }
  bool getSubmanga(const std::string& address) override { return record("submanga", address); }
  bool getMangaStream(const std::string& address) override { return record("mangastream", address); }

 private:
  bool record(const std::string& service, const std::string&) {
    calls.push_back(service);
    return fetch(*this);
  }
};
