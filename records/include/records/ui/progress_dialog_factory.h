// The record store's jobs report to IProgressDialog; the program's dialog behind it is the
// kit's CCommonProgressDlg. The program installs the factory once at start-up; until then
// (and in tests without windows) jobs run without a dialog.
#pragma once

#include <memory>

#include "records/db/job_progress.h"

namespace records {

std::unique_ptr<IProgressDialog> MakeCommonProgressDialog();
void InstallProgressDialogFactory();

}  // namespace records
