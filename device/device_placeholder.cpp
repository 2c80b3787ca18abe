// Device link sources are added by the changes that build them.
