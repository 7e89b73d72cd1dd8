// The control ids of the open and save chooser (besides IDOK and IDCANCEL), for whoever drives it.
#pragma once

namespace plat::filedialog {

enum ChooserControl : int {
  kIdFolder = 300,  // the folder's path
  kIdUp = 301,
  kIdList = 302,
  kIdNameLabel = 303,
  kIdName = 304,
  kIdTypeLabel = 305,
  kIdType = 306,
};

}  // namespace plat::filedialog
