# The back end's layers, lowest first, with every file of each (paths below src/morvik_core).
# A layer's target links only the layers below it; cmake/check-layers.cmake, run by every
# build, refuses an include of a higher layer's header. A new file goes into one list here.
set(MORVIK_LAYERS platform files stores operations call_table)

# Platform services: one interface per service, one file per operating system in the
# _posix and _win32 lists. With them, the two leaves every layer shares: the failure kinds
# and Base64.
set(MORVIK_LAYER_platform
  errors.hpp
  base64.hpp base64.cpp
  platform/browser.hpp
  platform/change_seam.hpp platform/change_seam.cpp
  platform/charset.hpp
  platform/credential_protection.hpp platform/credential_protection.cpp platform/credential_sealing.hpp
  platform/environment.hpp
  platform/file_attributes.hpp platform/file_attributes.cpp
  platform/file_holders.hpp
  platform/file_io.hpp platform/file_io.cpp
  platform/file_names.hpp platform/file_names.cpp
  platform/folder_listing.hpp
  platform/http_client.hpp platform/http_client.cpp
  platform/instance_lock.hpp
  platform/long_path.hpp platform/long_path.cpp
  platform/loopback_socket.hpp
  platform/program_folders.hpp
  platform/recycle_bin.hpp platform/recycle_bin.cpp
  platform/rename.hpp
  platform/stop_requests.hpp
  platform/text_case.hpp
  platform/tree_removal.hpp
  platform/user_folders.hpp
  platform/zip_reader.hpp platform/zip_reader.cpp)
set(MORVIK_LAYER_platform_posix
  platform/descriptor_posix.hpp
  platform/browser_posix.cpp
  platform/charset_posix.cpp
  platform/credential_protection_posix.cpp
  platform/environment_posix.cpp
  platform/file_attributes_posix.cpp
  platform/file_holders_posix.cpp
  platform/file_io_posix.cpp
  platform/file_names_posix.cpp
  platform/folder_listing_posix.cpp
  platform/instance_lock_posix.cpp
  platform/long_path_posix.cpp
  platform/loopback_socket_posix.cpp
  platform/program_folders_posix.cpp
  platform/recycle_bin_posix.cpp
  platform/rename_posix.cpp
  platform/stop_requests_posix.cpp
  platform/text_case_posix.cpp
  platform/tree_removal_posix.cpp
  platform/user_folders_posix.cpp)
set(MORVIK_LAYER_platform_win32
  platform/handle_win32.hpp
  platform/browser_win32.cpp
  platform/charset_win32.cpp
  platform/credential_protection_win32.cpp
  platform/environment_win32.cpp
  platform/file_attributes_win32.cpp
  platform/file_holders_win32.cpp
  platform/file_io_win32.cpp
  platform/file_names_win32.cpp
  platform/folder_listing_win32.cpp
  platform/instance_lock_win32.cpp
  platform/long_path_win32.cpp
  platform/loopback_socket_win32.cpp
  platform/program_folders_win32.cpp
  platform/recycle_bin_win32.cpp
  platform/rename_win32.cpp
  platform/stop_requests_win32.cpp
  platform/text_case_win32.cpp
  platform/tree_removal_win32.cpp
  platform/tree_walk_win32.hpp
  platform/user_folders_win32.cpp)

# Files and text: JSON files, paths, Unicode text, the log, the workspace and the boundary
# where failures become replies.
set(MORVIK_LAYER_files
  text.hpp text.cpp
  paths.hpp paths.cpp
  json_io.hpp json_io.cpp json_io_owned.cpp
  logging_config.hpp logging_config.cpp
  utils.hpp utils.cpp
  thread_pool.hpp thread_pool.cpp
  constants.hpp constants.cpp
  workspace.hpp workspace.cpp
  progress.hpp progress.cpp
  journal.hpp journal.cpp
  running_game.hpp running_game.cpp
  store_files.hpp store_files.cpp
  decorators.hpp decorators.cpp)

# The stores: settings, account book, account cache, mod store.
set(MORVIK_LAYER_stores
  settings.hpp settings.cpp
  storehouse.hpp storehouse.cpp
  accounts/cache.hpp accounts/cache.cpp
  mods/store.hpp mods/store.cpp mods/internal.hpp mods/environment.cpp)

# The operations on account folders, their renames, the mod library and the catalogue.
set(MORVIK_LAYER_operations
  accounts.hpp accounts/logger.hpp
  accounts/backup_merge.cpp accounts/directory_size.cpp accounts/primary.cpp accounts/scan.cpp
  filesystem.hpp filesystem.cpp filesystem/backup_rekey.hpp filesystem/backup_rekey.cpp
  mods.hpp mods/steps.hpp
  mods/activation.cpp mods/cover.hpp mods/cover.cpp mods/import.cpp mods/package.cpp mods/recovery.cpp mods/repair.cpp
  mods/tree_copy.hpp mods/tree_copy.cpp
  mods/file_match.hpp mods/file_match.cpp mods/game_changes.hpp mods/game_changes.cpp
  mods/backup_refresh.hpp mods/backup_refresh.cpp
  online_mods.hpp online_mods/internal.hpp online_mods/catalogue.cpp online_mods/image_cache.cpp)

# The call table and the load phase: what the window, the bridge and the tools start from.
set(MORVIK_LAYER_call_table
  handlers.hpp handlers.cpp
  page_calls.hpp page_calls/internal.hpp
  page_calls/account_edit.cpp page_calls/folders.cpp page_calls/keep_only.cpp page_calls/library.cpp
  recovery.hpp recovery.cpp
  startup.hpp startup.cpp)
