# Run by cpack on the staged files, before it packs them. The directories
# that the install makes carry the builder's umask (0700 under umask 077,
# which would hide /usr/share/doc/fan from everyone else); like Debian's
# dh_fixperms, set them all to 0755.
file(CHMOD_RECURSE "${CPACK_TEMPORARY_INSTALL_DIRECTORY}" DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
