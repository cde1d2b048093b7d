#pragma once
class CKeld;
