#include "jobs/MyComicCell.h"

// The network part of the application replaces these with the service
// fetchers, the image downloader and the output step. Until then every job
// gives up cleanly: its row reads "Failed" and can be restarted by a click.

namespace jobs {

bool MyComicCell::getIssuu(const std::string&) { return false; }
bool MyComicCell::getYouKioskex(const std::string&) { return false; }
bool MyComicCell::getYouKioske(const std::string&) { return false; }
bool MyComicCell::getSubmanga(const std::string&) { return false; }
bool MyComicCell::getMangaStream(const std::string&) { return false; }

}  // namespace jobs
